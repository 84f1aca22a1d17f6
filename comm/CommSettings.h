#pragma once
#include <QString>

#include <atomic>

// Time-outs, tries and pauses of the register communication, process-wide.
// The defaults are the program's own; config.ini overrides the first five
// at start and tests shorten the rest. Workers read them from their own
// threads, so every member is atomic. All times are milliseconds.
struct CommSettings {
    // config.ini
    std::atomic<int> DnMsgTimeout{5000}; // [DNMSG] ITIMEOUT: reply time-out of the serial channels
    // [TIMEOUT] CNANDFLASH: least time between two sends of an unanswered frame
    std::atomic<int> NandFlashTimeout{5000};
    std::atomic<int> ReadableTimeout{5000}; // [TIMEOUT] READABLE: UDP wait for a status reply
    std::atomic<int> TransTimeout{5000};    // [TIMEOUT] TRANS: read, not used
    std::atomic<bool> ShowMode{false};      // [DEBUG] SHOWMODE: hex dumps of received status replies

    // scheduler
    std::atomic<int> schedulerPeriod{2000}; // the task timer's interval

    // network worker
    std::atomic<int> pingTimeout{2000};       // one ICMP echo request
    std::atomic<int> pingTries{4};            // echo requests before the register counts as unreachable
    std::atomic<int> statusTries{5};          // status requests
    std::atomic<int> eraseTries{5};           // unanswered PLU erase requests
    std::atomic<int> packetSends{3};          // sends of one packet
    std::atomic<int> udpReplyTimeout{2000};   // UDP wait for a packet reply
    std::atomic<int> tcpReplyTimeout{8000};   // TCP wait for a reply, from the send
    std::atomic<int> replyPause{20};          // after each reply while the pause-after-reply flag is set (ctDnUPLU)
    std::atomic<int> settingsPatchPause{100}; // before the uploaded settings block is patched

    // network program download
    std::atomic<int> programSends{5};        // sends of one packet or query
    std::atomic<int> programStartPause{500}; // after a packet numbered 0
    std::atomic<int> programBootPause{5000}; // after each stage of a first-8K download

    // serial engine
    std::atomic<int> serialLinkTimeout{2000};   // one ctSetBaud
    std::atomic<int> serialAckPause{25};        // after the link is agreed
    std::atomic<int> serialOffLinePause{3000};  // after the off-line frame
    std::atomic<int> serialReopenPause{100};    // closing and reopening a line after a failure
    std::atomic<int> serialIdPause{100};        // after a register id announcement

    static CommSettings &instance();
    // Back to the defaults above (tests).
    void reset();
};

// Reads the config.ini keys; a missing file or key keeps the default.
void LoadCommSettings(const QString &configIni);

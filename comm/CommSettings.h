#pragma once
#include <QString>

#include <atomic>

// Time-outs, tries and pauses of the register communication, process-wide.
// The defaults are the program's own; config.ini overrides the first five
// at start and tests shorten the rest. All times are milliseconds.
//
// One line per setting: type, name, default, what it is.
#define QELM_COMM_SETTINGS(X)                                                                                          \
    /* config.ini */                                                                                                   \
    X(int, DnMsgTimeout, 5000)     /* [DNMSG] ITIMEOUT: reply time-out of the serial channels */                      \
    X(int, NandFlashTimeout, 5000) /* [TIMEOUT] CNANDFLASH: least time between two sends of an unanswered frame */    \
    X(int, ReadableTimeout, 5000)  /* [TIMEOUT] READABLE: wait for a status reply */                                  \
    X(int, TransTimeout, 5000)     /* [TIMEOUT] TRANS: read, not used */                                              \
    X(bool, ShowMode, false)       /* [DEBUG] SHOWMODE: hex dumps of received status replies */                       \
    /* scheduler */                                                                                                    \
    X(int, schedulerPeriod, 2000) /* the task timer's interval */                                                     \
    /* network worker */                                                                                               \
    X(int, pingTimeout, 2000)        /* one ICMP echo request */                                                      \
    X(int, pingTries, 4)             /* echo requests before the register counts as unreachable */                    \
    X(int, statusTries, 5)           /* status requests */                                                            \
    X(int, eraseTries, 5)            /* unanswered PLU erase requests */                                              \
    X(int, packetSends, 3)           /* sends of one packet */                                                        \
    X(int, udpReplyTimeout, 2000)    /* UDP wait for a packet reply */                                                \
    X(int, tcpReplyTimeout, 8000)    /* TCP wait for a reply, from the send */                                        \
    X(int, replyPause, 20)           /* after each reply while the pause-after-reply flag is set (ctDnUPLU) */        \
    X(int, settingsPatchPause, 100)  /* before the uploaded settings block is patched */                              \
    X(int, reportFileLimit, 16777216) /* bytes a report upload may receive before it ends failed */                  \
    X(int, webServiceTimeout, 30000) /* one call of the device registration web service */                          \
    /* USB worker */                                                                                                   \
    X(int, usbSends, 3)            /* sends of one frame without an input report */                                   \
    X(int, usbReplyTimeout, 3000)  /* wait for an input report after a send */                                        \
    X(int, usbEraseTimeout, 15000) /* the same for the PLU erase request */                                           \
    /* network program download */                                                                                     \
    X(int, programSends, 5)        /* sends of one packet or query */                                                 \
    X(int, programStatusPort, 5002) /* UDP port of the register check before a program download */                   \
    X(int, programDataPort, 5001)   /* UDP port of the program exchange */                                           \
    X(int, programStartPause, 500) /* after a packet numbered 0 */                                                    \
    X(int, programBootPause, 5000) /* after each stage of a first-8K download */                                  \
    /* serial engine */                                                                                                \
    X(int, serialResultPause, 500)  /* a serial task thread, after its result */                                      \
    X(int, serialQuietCheck, 5000)  /* a serial task thread that hears nothing this long asks after its session */    \
    X(int, serialLinkTimeout, 2000) /* one ctSetBaud */                                                               \
    X(int, serialAckPause, 25)      /* after the link is agreed */                                                    \
    X(int, serialOffLinePause, 3000) /* after the off-line frame */                                                   \
    X(int, serialReopenPause, 100)  /* closing and reopening a line after a failure */                                \
    X(int, serialIdPause, 100)      /* after a register id announcement */                                            \
    X(int, serialModemPause, 1500)  /* before and after each AT line to a modem */                                    \
    /* communication test */                                                                                           \
    X(int, linkTestTimeout, 8000)       /* a serial link test on a direct line */                                     \
    X(int, modemLinkTestTimeout, 30000) /* a serial link test through a modem */                                      \
    X(int, linkTestPollPeriod, 1000)    /* how often the test looks at the channel's result */

// A plain copy of the settings, taken when a task starts: a worker reads
// this copy, never the process-wide values.
struct CommValues {
#define QELM_COMM_VALUE(type, name, value) type name = value;
    QELM_COMM_SETTINGS(QELM_COMM_VALUE)
#undef QELM_COMM_VALUE
};

// The process-wide settings. Other threads may read them (a task copies
// them at its start), so every member is atomic.
struct CommSettings {
#define QELM_COMM_ATOMIC(type, name, value) std::atomic<type> name{value};
    QELM_COMM_SETTINGS(QELM_COMM_ATOMIC)
#undef QELM_COMM_ATOMIC

    static CommSettings &instance();
    // Back to the defaults above (tests).
    void reset();
    // The current values as one plain copy.
    CommValues values() const;
};

// Reads the config.ini keys; a missing file or key keeps the default.
void LoadCommSettings(const QString &configIni);

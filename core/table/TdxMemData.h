#pragma once
// TdxMemData: the in-memory table that every table of the program is.
//
// API summary
// -----------
// Definition (while closed):
//   TdxMemData t("dxMDIpSet");
//   t.addField("QELMID", FieldKind::AutoInc);
//   t.addField("QELMNAME", FieldKind::Text, 30).displayWidth = 30;
//   Field 0 is always the hidden, read-only "RecId" (the record's serial);
//   fieldCount() counts it. Kinds: Text (size = characters), Integer, AutoInc,
//   Boolean, Float, Currency, DateTime. An empty text is null.
// Life: open() / close() (closing empties the table and restarts numbering),
//   isActive(), state() (Inactive, Browse, Edit, Insert).
// Cursor: first() next() prior() last() eof() bof() isEmpty() recordCount()
//   recNo() (1-based) setRecNo(n). Moving posts a pending edit first.
// Editing: append() insert() edit() post() cancel() deleteRecord()
//   checkBrowseMode(). Failures return false; lastError() says why.
// Fields: fieldByName("X") / field(i) give a TdxField on the active record
//   (the edit buffer while editing): isNull() asString() asInteger()
//   asFloat() asBoolean() asDateTime() value() text() displayText();
//   setAsString() setAsInteger() ... setValue(QVariant) setText() clear().
//   fieldIndex("X") is -1 for a missing field; fieldByName() then gives an
//   invalid TdxField whose reads are null and whose writes fail.
// Order: setSortedField("PluNo"), setSortOptions(soDesc | soCaseInsensitive);
//   equal keys are in RecId order. A posted record is moved to its place.
// Search: locate("A;B", value or QVariantList, loCaseInsensitive |
//   loPartialKey) moves the cursor; lookup() does not.
// Cursor-free reads (const; safe from another thread while the caller's
//   lock keeps the UI thread out): storedRecordCount(), storedValue(field,
//   pos) with 0-based storage positions, storedField(field, pos),
//   findStoredRecord(), lookup(), countFieldValue(), currentStoredPosition(),
//   storagePosition(row).
// Bookmarks: bookmark(), gotoBookmark(), bookmarkValid(), compareBookmarks().
// Filtering: setFilterHandler(), setFiltered().
// Controls: disableControls() / enableControls() (nested); while disabled no
//   change signals are sent; the last enable sends one recordsReset().
// Files: writeTextFile() readTextFile() writeBinaryFile() readBinaryFile()
//   binaryImage() readBinaryStream(). A failed read leaves the table as it
//   was; writes replace the file only when complete.
// Events: the public std::function members below (before* may refuse by
//   returning false); per field: TdxFieldDef::onValidate, onGetText,
//   onSetText.
// Grids: TdxMemTableModel (TdxMemTableModel.h) shows and edits a table.

#include <QDateTime>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QSaveFile;
class QFile;
struct TdxBinaryReader;
class QIODevice;
class TdxMemData;
class TdxField;

// How the text writer writes a table.
struct TextWriteOptions {
    // Leave out the last 90 fields of the table (the PLU table's barcode11 to
    // barcode100).
    bool skipExtraBarcodes = false;
};

enum class FieldKind : std::uint8_t { Text, Integer, AutoInc, Boolean, Float, Currency, DateTime };

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum TdxSortOption { soDesc = 0x1, soCaseInsensitive = 0x2 };
Q_DECLARE_FLAGS(TdxSortOptions, TdxSortOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TdxSortOptions)

enum TLocateOption { loCaseInsensitive = 0x1, loPartialKey = 0x2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLocateOptions)

// The value is already in the record when onValidate runs; returning false
// refuses it and the old value comes back (the handler shows its own message
// or puts one in TdxMemData::setError()).
using FieldValidateHandler = std::function<bool(TdxField &field)>;
// displayText is false when the edit text is asked for (files, editors).
using FieldGetTextHandler = std::function<QString(const TdxField &field, bool displayText)>;
// Converts typed text into the field (through field.setAsXxx); false refuses.
using FieldSetTextHandler = std::function<bool(TdxField &field, const QString &text)>;

struct TdxFieldDef {
    QString name;
    FieldKind kind = FieldKind::Text;
    int size = 0; // text: characters (default 20); other kinds: unused
    QString displayLabel;
    int displayWidth = 0;
    bool visible = true;
    bool readOnly = false;
    QString displayFormat; // Float/Currency: "0.00", "0.000", ...
    // Float/Currency sent to the registers as fixed point with this many
    // decimals: every value that enters the field (typed, read from a file,
    // set by code) is rounded here once, as the download rounds it
    // (TdxValueText::roundFixed), so grids, files and registers show one
    // value. -1: kept as given.
    int fixedDecimals = -1;
    Qt::Alignment alignment = Qt::AlignLeft;
    FieldValidateHandler onValidate;
    FieldGetTextHandler onGetText;
    FieldSetTextHandler onSetText;

    // Bytes of the field's stored data in the binary file (text: size + 1).
    int dataSize() const;
};

// A field of a table, bound to the active record (pos < 0) or to one stored
// record (reads only). Cheap to copy; valid while the table's definition
// stays.
class TdxField {
public:
    TdxField() = default;
    TdxField(TdxMemData *table, int index, int storedPos = -1) : m_table(table), m_index(index), m_pos(storedPos) {}

    bool isValid() const { return m_table && m_index >= 0; }
    int index() const { return m_index; }
    TdxMemData *table() const { return m_table; }
    const TdxFieldDef &def() const;
    QString fieldName() const;
    FieldKind kind() const;
    int size() const;

    bool isNull() const;
    QString asString() const; // stored text, numbers in file form
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QDateTime asDateTime() const;
    QVariant value() const;      // null -> QVariant()
    QVariant oldValue() const;   // the stored value while editing
    QString text() const;        // edit text (through onGetText)
    QString displayText() const; // display text (through onGetText)

    // Only in Edit or Insert state; false with TdxMemData::lastError() when
    // refused (conversion, onValidate, read-only).
    bool setAsString(const QString &v);
    bool setAsInteger(int v);
    bool setAsFloat(double v);
    bool setAsBoolean(bool v);
    bool setAsDateTime(const QDateTime &v);
    bool setValue(const QVariant &v);
    bool setText(const QString &t); // through onSetText when there is one
    bool clear();

private:
    TdxMemData *m_table = nullptr;
    int m_index = -1;
    int m_pos = -1;
};

// A value converted to one field's kind; used for keys and stored data.
struct TdxValue {
    bool null = true;
    std::int64_t i = 0; // Integer, AutoInc, Boolean
    double d = 0;       // Float, Currency, DateTime (ms from day 1 = 0001-01-01)
    std::string text;   // Text: Windows-1250 bytes
};

class TdxMemData : public QObject {
    Q_OBJECT
public:
    using TBookmark = int; // the record's serial; 0 = none

    explicit TdxMemData(const QString &name = {}, QObject *parent = nullptr);
    ~TdxMemData() override;
    TdxMemData(const TdxMemData &) = delete;
    TdxMemData &operator=(const TdxMemData &) = delete;

    QString name() const { return m_name; }

    // Definition; only while closed (returns the new definition to adjust).
    TdxFieldDef &addField(const QString &name, FieldKind kind, int size = 0);
    void clearFields(); // all but RecId
    int fieldCount() const { return int(m_defs.size()); }
    int fieldIndex(const QString &name) const; // case ignored; -1 when none
    TdxFieldDef &fieldDef(int index) { return m_defs[index]; }
    const TdxFieldDef &fieldDef(int index) const { return m_defs[index]; }
    TdxField field(int index) { return TdxField(this, index); }
    TdxField fieldByName(const QString &name) { return TdxField(this, fieldIndex(name)); }
    TdxField storedField(int index, int pos) { return TdxField(this, index, pos); }

    // Life.
    bool open();
    void close();
    bool isActive() const { return m_active; }
    bool setActive(bool active);
    DataSetState state() const { return m_c.state; }

    // Navigation (over the filter list while it is in force).
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_c.eof; }
    bool bof() const { return m_c.bof; }
    bool isEmpty() const { return viewCount() == 0; }
    int recordCount() const { return viewCount(); }
    int recNo() const; // 1-based; 0 when empty
    bool setRecNo(int recNo);

    // Editing.
    bool append();
    bool insert();
    bool edit();
    bool post();
    void cancel();
    bool deleteRecord();
    bool checkBrowseMode(); // posts a pending edit or insert
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool ro) { m_readOnly = ro; }
    bool canModify() const { return !m_readOnly || m_loading; }

    // Controls.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Bookmarks.
    TBookmark bookmark() const;
    bool gotoBookmark(TBookmark b);
    bool bookmarkValid(TBookmark b) const;
    int compareBookmarks(TBookmark a, TBookmark b) const;

    // Order.
    QString sortedField() const { return m_sortedField; }
    void setSortedField(const QString &name);
    TdxSortOptions sortOptions() const { return m_sortOptions; }
    void setSortOptions(TdxSortOptions options);

    // Search. keyFields: names separated by ';'; keyValues: one value or a
    // QVariantList with one value per field.
    bool locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {});

    // Cursor-free reads: none of these moves the cursor, changes state or
    // sends a signal.
    int storedRecordCount() const { return int(m_c.rows.size()); }
    QVariant storedValue(int field, int pos) const;
    QVariant storedValue(const QString &field, int pos) const { return storedValue(fieldIndex(field), pos); }
    int currentStoredPosition() const; // -1 when none
    // Storage position of the record at 0-based cursor row (recNo() - 1).
    int storagePosition(int row) const { return row >= 0 && row < viewCount() ? viewToPos(row) : -1; }
    // First storage position whose fields match (Locate's rules), or -1.
    int findStoredRecord(const QString &keyFields, const QVariant &keyValues, TLocateOptions options = {},
                         QString *error = nullptr) const;
    QVariant lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultField) const;
    int countFieldValue(const QString &field, const QVariant &value) const;

    // Filtering (the handler is asked about each stored record).
    using FilterHandler = std::function<bool(const TdxMemData &table, int pos)>;
    void setFilterHandler(FilterHandler handler);
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    void refresh();

    // Files. Each returns false with the reason in *error (and lastError()).
    bool writeTextFile(const QString &fileName, QString *error = nullptr, const TextWriteOptions &options = {});
    bool readTextFile(const QString &fileName, QString *error = nullptr);
    bool writeBinaryFile(const QString &fileName, QString *error = nullptr);
    bool readBinaryFile(const QString &fileName, QString *error = nullptr);
    QByteArray binaryImage(); // empty when closed
    bool writeBinaryStream(QIODevice &device, QString *error = nullptr);
    bool readBinaryStream(const QByteArray &image, QString *error = nullptr);
    // After a binary read that succeeded: true when the file ended inside
    // its header or a record, so only the records before were kept.
    bool readCutShort() const { return m_readCutShort; }
    // Files written from this table are readable by their owner only (it
    // holds password hashes).
    bool ownerOnlyFiles = false;

    QString lastError() const { return m_error; }
    void setError(const QString &error) { m_error = error; }

    // Events. before* handlers may refuse by returning false. Those marked
    // (L) are not called while a file is being read.
    std::function<bool(TdxMemData &)> beforeOpen, beforeClose, beforeInsert, beforePost; // (L)
    std::function<bool(TdxMemData &)> beforeEdit, beforeCancel, beforeDelete, beforeScroll;
    std::function<void(TdxMemData &)> afterOpen, afterClose, afterInsert, afterPost, afterCancel, onNewRecord; // (L)
    std::function<void(TdxMemData &)> afterEdit, afterDelete, afterScroll;

signals:
    // Rows are positions in what the cursor walks (the filter list while in
    // force). Sent only while controls are enabled.
    void recordsAboutToBeReset();
    void recordsReset();
    void recordAboutToBeInserted(int row);
    void recordInserted(int row);
    void recordAboutToBeRemoved(int row);
    void recordRemoved(int row);
    void recordAboutToBeMoved(int from, int to); // to: final row
    void recordMoved(int from, int to);
    void recordChanged(int row);
    void currentChanged(int row);
    void stateChanged(DataSetState state);

private:
    friend class TdxField;

    // One stored record: a single allocation.
    //   int32 serial, uint8 flags (bit 0: accepted by the filter),
    //   null bitmap, fixed data of the number fields, uint16 end offset of
    //   each text field (from the start of the text area), text bytes.
    using Row = char *;

    struct Slot {
        int nullBit = 0;
        int offset = 0; // numbers: offset of the data; texts: text index
    };

    // The record being edited or inserted, unpacked.
    struct Buffer {
        int serial = 0;
        std::vector<std::uint8_t> null; // per field, 1 = null
        std::vector<std::int64_t> ints; // per field
        std::vector<double> dbls;       // per field
        std::vector<std::string> texts; // per field
    };

    // Everything a file read replaces; kept aside to restore on failure.
    struct Content {
        std::vector<Row> rows;
        int serialCounter = 0;
        std::vector<std::int64_t> autoHigh; // per field
        std::vector<int> view;              // filter list (storage positions)
        bool viewInForce = false;
        int cur = -1; // view index
        bool bof = true;
        bool eof = true;
        DataSetState state = DataSetState::Inactive;
        int editPos = -1; // storage position of the record in Edit
        bool appending = false;
        Buffer buf;
    };

    enum class Numbering { Post, TextRead };

    // Layout.
    void buildLayout();
    int rowFixedSize() const { return m_textEndsOffset + 2 * m_textCount; }
    static int rowSerial(const char *r);
    bool rowNull(const char *r, int f) const;
    std::int64_t rowInt(const char *r, int f) const;
    double rowDbl(const char *r, int f) const;
    std::string_view rowText(const char *r, int f) const;
    Row packRow(const Buffer &b) const;
    void unpackRow(const char *r, Buffer &b) const;
    void resetBuffer(Buffer &b) const;
    static void freeRows(std::vector<Row> &rows);

    // Values.
    bool srcNull(int f) const;
    TdxValue readValue(int f, int pos) const; // pos < 0: active record
    QVariant toVariant(int f, const TdxValue &v) const;
    bool convert(int f, const QVariant &in, TdxValue &out, QString *error) const;
    bool convertText(int f, std::string_view text, TdxValue &out, QString *error) const;
    QString editText(int f, const TdxValue &v) const;
    void appendEditText(std::string &out, int f, int pos) const;
    int compareValue(int f, const TdxValue &a, const TdxValue &b, bool ci) const;
    int compareRowToValue(const char *r, int f, const TdxValue &v, bool ci) const;
    int compareRows(const char *a, const char *b, int f, bool ci) const;
    bool keyMatches(const char *r, int f, const TdxValue &key, TLocateOptions options) const;
    bool parseKeys(const QString &keyFields, const QVariant &keyValues, std::vector<int> &fields,
                   std::vector<TdxValue> &keys, QString *error) const;
    // Keys of the sort field in table order, packed together so that
    // repeated Locate calls search a small array instead of the records.
    // Built by locate() only (never by the const reads other threads make).
    struct KeyCache {
        bool valid = false;
        int field = -1;
        std::string text;                 // primary keys, back to back
        std::string raw;                  // the texts themselves, at the same offsets
        std::vector<std::uint32_t> start; // n + 1 offsets into text
        std::vector<std::int64_t> ints;
        std::vector<double> dbls;
    };
    int findRecord(const std::vector<int> &fields, const std::vector<TdxValue> &keys, TLocateOptions options,
                   const KeyCache *cache = nullptr) const;
    void buildKeyCache();
    void invalidateKeys()
    {
        m_keys.valid = false;
        m_locateStreak = 0;
    }

    // Buffer writes.
    bool setBufferValue(int f, const TdxValue &v);
    bool setFieldText(int f, const QString &text, bool throughHandler);
    bool checkEditable(int f);
    void numberRecord(Buffer &b, Numbering mode);

    // Cursor.
    int viewCount() const { return m_c.viewInForce ? int(m_c.view.size()) : int(m_c.rows.size()); }
    int viewToPos(int v) const { return m_c.viewInForce ? m_c.view[v] : v; }
    int posToView(int pos) const;
    const char *currentRow() const;
    bool moveTo(int viewIndex); // scroll events; false when refused
    void rebuildView();
    bool filterAccepts(int pos) const;

    // Order.
    int resolvedSortField() const;
    void fullSort();
    int placeRecord(int pos); // returns the new position
    int storagePosOfSerial(int serial) const;

    // Loading.
    Content takeContent();
    void restoreContent(Content &&saved);
    void finishLoad(bool sortAndFirst);
    bool fail(QString *error, const QString &text);
    bool readFileData(QFile &file, QByteArray &data, QString *error);
    // Writes the file whole or not at all (owner-only when asked): write()
    // gets the open file and says whether every byte went out.
    bool saveWhole(const QString &fileName, const std::function<bool(QSaveFile &)> &write, QString *error);
    bool readTextData(const QByteArray &data, QString *error);
    bool readBinaryData(TdxBinaryReader &in, QString *error);
    // sizeKnown, when given, learns the whole size before the first piece.
    bool produceBinary(const std::function<bool(const char *, qsizetype)> &sink,
                       const std::function<void(qsizetype)> &sizeKnown = {});

    // Signals.
    bool signalsOn() const { return m_disableCount == 0; }
    void changed(); // a change the views learn as a reset: now, or when controls are enabled again
    void setState(DataSetState s);
    void emitCurrent();

    QString m_name;
    std::vector<TdxFieldDef> m_defs;
    bool m_active = false;
    bool m_readOnly = false;
    bool m_loading = false;
    Numbering m_loadNumbering = Numbering::TextRead;
    int m_disableCount = 0;
    bool m_dirty = false;
    QString m_error;
    bool m_readCutShort = false;

    QString m_sortedField;
    TdxSortOptions m_sortOptions;
    int m_sortField = -1;

    bool m_filtered = false;
    FilterHandler m_filter;

    // Layout (built at open).
    std::vector<Slot> m_slots;
    int m_textCount = 0;
    int m_nullOffset = 5;
    int m_textEndsOffset = 0;

    Content m_c;
    KeyCache m_keys;
    int m_locateStreak = 0;
    std::vector<int> m_locateFields;
    std::vector<TdxValue> m_locateKeys;
};

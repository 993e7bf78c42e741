#pragma once

// The rows of the history window over the bus-history engine's records. The
// model copies no record list: a poll reads the engine's counts, announces the
// rows appended since the last poll (or a fresh start after a clear), and a
// row's texts are read from the engine and formatted only when a view asks
// for a row it shows. A small cache keeps the formatted rows of the current
// page, so that repainting a page formats nothing again.
//
// GUI thread only. The engine is written on the marshaller thread; every read
// goes through its lock.

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "dali/history_line.h"
#include "network/history_engine.h"

namespace views {

// The fields of a history row, in column order.
enum class HistoryField : int { Number, Destination, Command, Reply, Time, Hex };

struct HistoryColumn {
    std::string_view title;
    int width;  // pixels
    HistoryField field;
    // A long text of the column: a font wider than the one the widths were
    // made for widens the column to show it whole.
    std::string_view sample;
};

inline constexpr std::array<HistoryColumn, 6> kHistoryColumns{{
    {"No", 57, HistoryField::Number, "000000"},
    {"Destination", 120, HistoryField::Destination, "Special Command(x 2)"},
    {"Command", 200, HistoryField::Command, "Direct Level Setting: 254 (100.0%)"},
    {"Query Reply", 100, HistoryField::Reply, "Multiple Reply"},
    {"Time and Date", 120, HistoryField::Time, "00:00:00 00/00/0000"},
    {"Hex", 45, HistoryField::Hex, "00 00"},
}};

class CHistoryModel final : public QAbstractTableModel {
public:
    // Formatted rows kept at most; more than a few pages' worth is dropped.
    static constexpr std::size_t kCachedRows = 512;
    // Icons of the image list: a frame seen on the line, a frame the program sent.
    static constexpr int kIconSeen = 0;
    static constexpr int kIconSent = 1;

    explicit CHistoryModel(QObject* parent = nullptr);

    // The engine to show (null: none); the rows start again from its state.
    void SetEngine(IHistoryEngine* engine);
    IHistoryEngine* GetEngine() const { return engine_; }

    // Takes the engine's current counts: rows appended since the last poll are
    // inserted, the last row (a merged repeat) is refreshed, and a clear starts
    // the rows again. True when the rows may have changed.
    bool Poll();
    // No rows (the engine's records are not touched).
    void ResetRows();

    // The state of the last poll: rows shown and the running total.
    const CHistoryState& State() const { return state_; }
    // The texts of row i (0-based) as shown, formatting it when needed; null
    // for a row the engine no longer holds.
    const HistoryLineTexts* RowTexts(int row) const;
    bool IsSentByProgram(int row) const;

    void SetIcons(QIcon seen, QIcon sent);
    void SetTitles(QStringList titles);

    // Work done: records read from the engine and formatted, over the model's life.
    uint64_t FormattedRows() const { return formatted_; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        HistoryLineTexts texts;
        bool sentByPC = false;
    };

    const Row* FetchRow(int row) const;
    void DropCachedFrom(int row);

    IHistoryEngine* engine_ = nullptr;
    CHistoryState state_;
    CHistoryLineProcessing formatter_;
    mutable std::unordered_map<int, Row> cache_;
    mutable uint64_t formatted_ = 0;
    std::array<QIcon, 2> icons_;
    QStringList titles_;
};

}  // namespace views

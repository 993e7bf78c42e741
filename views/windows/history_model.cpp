/*
 * Turns the engine's counts into Qt model signals and its records into cell texts. state_ is the
 * snapshot both halves rely on: Poll compares it with the engine and announces the difference,
 * while rowCount and FetchRow answer from it, so a view sees rows only after they were announced.
 * Cached rows are keyed by row number, so Poll drops the entries concerned before it reports them
 * as changed.
 */
#include "views/windows/history_model.h"

#include <algorithm>
#include <utility>

namespace views {

CHistoryModel::CHistoryModel(QObject* parent) : QAbstractTableModel(parent) {
    for (const HistoryColumn& column : kHistoryColumns)
        titles_.push_back(QString::fromLatin1(column.title.data(), static_cast<int>(column.title.size())));
}

void CHistoryModel::SetEngine(IHistoryEngine* engine) {
    beginResetModel();
    engine_ = engine;
    // The old snapshot goes too, or the next Poll would compare the new engine with the counts of
    // another one.
    state_ = CHistoryState{};
    cache_.clear();
    endResetModel();
}

void CHistoryModel::ResetRows() {
    beginResetModel();
    // Only held goes to zero. The clear count stays, so the next Poll finds more held than shown
    // and inserts the rows again.
    state_.held = 0;
    cache_.clear();
    endResetModel();
}

bool CHistoryModel::Poll() {
    if (!engine_) return false;
    const CHistoryState now = engine_->GetState();
    // Equal counts are taken as a merged repeat, so a call with nothing new still redraws the last
    // row. Callers poll when the engine reports new data.
    if (now == state_) {
        // Same counts: a frame merged into the last record changed its repeat
        // count and time.
        if (state_.held == 0) return false;
        DropCachedFrom(state_.held - 1);
        emit dataChanged(index(state_.held - 1, 0), index(state_.held - 1, columnCount() - 1));
        return true;
    }
    // The clear count is compared as well because held alone can hide a clear: 5 rows shown, a
    // clear and 8 new records look like 3 appended rows.
    if (now.clears != state_.clears || now.held < state_.held) {
        beginResetModel();
        state_ = now;
        cache_.clear();
        endResetModel();
        return true;
    }
    const int before = state_.held;
    // The last row shown may have taken repeats before the new rows came.
    if (before > 0) DropCachedFrom(before - 1);
    if (now.held > before) {
        // The range is inclusive: going from 10 rows to 13 announces rows 10 to 12. state_ must
        // change between the begin and end calls, since rowCount reads it.
        beginInsertRows(QModelIndex(), before, now.held - 1);
        state_ = now;
        endInsertRows();
    } else {
        state_ = now;
    }
    if (before > 0) emit dataChanged(index(before - 1, 0), index(before - 1, columnCount() - 1));
    return true;
}

void CHistoryModel::DropCachedFrom(int row) {
    for (auto it = cache_.begin(); it != cache_.end();) {
        it = it->first >= row ? cache_.erase(it) : std::next(it);
    }
}

// The pointer leads into cache_ and holds until that entry is dropped, so callers use it at once.
// Row 0 shows the number total + 1 - held: with 1200 recorded and 1000 held it is 201, and the
// last row is 1200.
const CHistoryModel::Row* CHistoryModel::FetchRow(int row) const {
    if (!engine_ || row < 0 || row >= state_.held) return nullptr;
    if (const auto it = cache_.find(row); it != cache_.end()) return &it->second;

    CHistoryRecord record;
    CHistoryState now;
    // A clear since the last poll: the row is gone until the next poll shows
    // the new records.
    if (!engine_->GetRecord(row + 1, record, now) || now.clears != state_.clears) return nullptr;
    // The whole cache goes at the limit, which costs one more formatting of the rows on show.
    if (cache_.size() >= kCachedRows) cache_.clear();
    ++formatted_;
    // Row numbers keep running from the total when older records are no
    // longer held.
    const int32_t number = std::max<int32_t>(0, state_.total + row + 1 - state_.held);
    // The entry is made only after the record was read, so a failed read leaves no empty row
    // behind.
    Row& out = cache_[row];
    formatter_.FormatLine(record.kind, record.bits, number, static_cast<uint32_t>(record.frame),
                          record.repeat, record.answer, record.sentByPC != 0, record.time.data(), record.flag,
                          out.texts);
    out.sentByPC = record.sentByPC != 0;
    return &out;
}

const HistoryLineTexts* CHistoryModel::RowTexts(int row) const {
    const Row* r = FetchRow(row);
    return r ? &r->texts : nullptr;
}

bool CHistoryModel::IsSentByProgram(int row) const {
    const Row* r = FetchRow(row);
    return r && r->sentByPC;
}

void CHistoryModel::SetIcons(QIcon seen, QIcon sent) {
    icons_[kIconSeen] = std::move(seen);
    icons_[kIconSent] = std::move(sent);
}

void CHistoryModel::SetTitles(QStringList titles) {
    titles_ = std::move(titles);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int CHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : state_.held; }

int CHistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kHistoryColumns.size());
}

QVariant CHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() >= columnCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::DecorationRole) return {};
    const Row* row = FetchRow(index.row());
    if (!row) return {};
    const auto field = kHistoryColumns[static_cast<std::size_t>(index.column())].field;
    if (role == Qt::DecorationRole) {
        // The icon goes with the number column only; the other cells have no decoration.
        if (field != HistoryField::Number) return {};
        return icons_[row->sentByPC ? kIconSent : kIconSeen];
    }
    const HistoryLineTexts& t = row->texts;
    const std::string* text = nullptr;
    switch (field) {
    case HistoryField::Number: text = &t.number; break;
    case HistoryField::Destination: text = &t.destination; break;
    case HistoryField::Command: text = &t.command; break;
    case HistoryField::Reply: text = &t.reply; break;
    case HistoryField::Time: text = &t.time; break;
    case HistoryField::Hex: text = &t.hex; break;
    }
    return text ? QString::fromLatin1(text->data(), static_cast<int>(text->size())) : QVariant();
}

QVariant CHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // A title list shorter than the columns leaves the remaining headers empty.
    if (section < 0 || section >= titles_.size()) return {};
    return titles_[section];
}

Qt::ItemFlags CHistoryModel::flags(const QModelIndex& index) const {
    // Rows are shown, never selected or edited.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

}  // namespace views

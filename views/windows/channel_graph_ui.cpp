/*
 * Shows one row per load with a level bar and a label, and lets the mouse set levels, pick rows
 * and reorder them. Engines call the observer methods on other threads; these store the news in
 * table_ under mutex_, set request flags and wake the widget, and event() hands the flags to
 * TakeRequests on the GUI thread. A level drag runs the other way: the mouse handlers note the
 * pointer and ask the engine to send, and the engine fetches the level through GetDragLevel.
 * InitChannels must size the table and the links before engines are added.
 */
#include "views/windows/channel_graph_ui.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "dali/dali_helpers.h"
#include "dali/system_event.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/errors.h"
#include "views/common/percent_text.h"
#include "views/faces/load_ui.h"

namespace views {
namespace {

constexpr int kGraphLeftChars = 4;
constexpr int kGraphLeftExtra = 12;
constexpr int kGraphMargin = 8;
constexpr int kLabelTop = 7;
constexpr int kLabelRightGap = 4;
constexpr int kLabelBottom = 8;
// The widest level texts the column shows ("88.8%": digits are as wide as each other in most fonts,
// the eight the widest where not), and the room before them.
constexpr const char* kWidestLevelTexts[] = {"OFF", "100%", "88.8%"};
constexpr int kLabelLead = 4;
// The bars' hit area starts this many pixels left of the graph, so a press that just misses the
// left edge still counts; PointerToLevel gives 0 there.
constexpr int kHitWidening = 2;
constexpr int kDropMarkLead = 5;
constexpr int kGridSteps = 10;
// Grid positions are computed in hundredths of a pixel with this factor, which keeps the
// arithmetic whole until the last division.
constexpr int kPercentScale = 100;
constexpr double kFullPercent = 100.0;
// User modes 0 and 1 are offered one scene fewer in the popup menu; a graph without a host counts
// as mode 0.
constexpr uint32_t kLastSimpleMode = 1;
// The channel of a display-order entry.
constexpr int kChannelMask = 0xFF;
constexpr const char* kVirtualText = "VIRTUAL";
constexpr const char* kPhysicalText = "PHYSICAL";
const QColor kLevelColour(130, 130, 255);
const QColor kRestColour(220, 230, 250);
const QColor kFailureLevelColour(255, 0, 0);
const QColor kFailureRestColour(249, 204, 202);
const QColor kSelectedColour(160, 0, 0);
const QColor kFailureTextColour(255, 0, 0);

// The exclusive right and bottom edges, as the graph's arithmetic has them.
int RightOf(const QRect& r) { return r.x() + r.width(); }
// QRect::bottom() is one less than this. For y 8 and height 100 the result is 108, the first line
// below the rectangle, while bottom() gives 107.
int BottomOf(const QRect& r) { return r.y() + r.height(); }

}  // namespace

// Sets up an empty graph: there is no slot to put an engine in until InitChannels has run. Row
// height and character width are taken from the font here, and Layout and the hit tests build on
// them.
CChannelGraphUI::CChannelGraphUI(IDeviceViewsHost* host, QWidget* parent)
    : QAbstractScrollArea(parent), host_(host) {
    setObjectName(QStringLiteral("channelGraph"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt no longer clears the background before a paint, so DrawGraph has to fill the whole area
    // itself before it draws.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive just while a button is held, which is what the drag
    // modes expect.
    viewport()->setMouseTracking(false);
    const QFontMetrics metrics(font());
    rowHeight_ = metrics.height() + kRowPadding;
    averageChar_ = metrics.averageCharWidth();
    autoScroll_.setInterval(kAutoScrollMs);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { OnAutoScroll(); });
    groupTimeout_.setSingleShot(true);
    groupTimeout_.setInterval(kGroupRepaintTimeoutMs);
    // The exchange takes the awaited channel in one step. If OnLevelChanged has ended the wait on
    // another thread first, this finds -1 and does nothing, so one wait gives one repaint.
    connect(&groupTimeout_, &QTimer::timeout, this, [this] {
        // The load named last did not report (its level did not change):
        // the group is repainted anyway, and rows redraw again.
        if (groupChannel_.exchange(-1) != -1) {
            ++fullRepaints_;
            viewport()->update();
        }
    });
    poster_.Bind(this);
    Layout();
}

// Unbinding comes first, so that requests raised by engines while the rows are removed are not
// posted to a widget being destroyed. Then each engine lets go of the graph, which it would
// otherwise go on calling.
CChannelGraphUI::~CChannelGraphUI() {
    poster_.Unbind();
    RemoveAllChannels();
}

// ---- channels ----

void CChannelGraphUI::InitChannels(int capacity) {
    // Must come before the table and the links are cleared, because letting go of an engine goes
    // through its link.
    RemoveAllChannels();
    {
        std::lock_guard lock(mutex_);
        order_.Init(capacity);
        table_.clear();
        // A negative capacity gives an empty table instead of a huge size from the cast.
        table_.resize(static_cast<std::size_t>(std::max(0, capacity)));
    }
    // Every engine has let go of the graph: no observer call reads the links.
    links_.clear();
    // One link for each table slot, so that a channel number indexes both vectors.
    for (int c = 0; c < capacity; ++c) links_.push_back(std::make_unique<Link>());
    UpdateScrollRange();
}

int CChannelGraphUI::GetChannelCapacity() const {
    std::lock_guard lock(mutex_);
    return order_.GetCapacity();
}

// Empties the slot and the display order under the lock, then detaches the engine without it. The
// result is 0 whether or not the channel was there.
int CChannelGraphUI::RemoveChannel(int channel) {
    {
        std::lock_guard lock(mutex_);
        if (channel < 0 || channel >= static_cast<int>(table_.size()) ||
            !table_[static_cast<std::size_t>(channel)]) {
            return 0;
        }
        table_[static_cast<std::size_t>(channel)].reset();
        (void)order_.Remove(channel);
        // A level drag on this row loses its target: mouseMoveEvent then finds no record and
        // returns, and the release tells no engine.
        if (dragChannel_.load() == channel) dragChannel_.store(-1);
    }
    // Outside the lock: the engine calls the graph with its own lock held.
    LetGo(channel);
    // A row move in progress counted positions that have changed: it ends.
    if (mode_ == Mode::kRowMove) {
        mode_ = Mode::kNone;
        StopAutoScroll();
        moveSource_ = moveTarget_ = -1;
    }
    // Takes mutex_ itself through GetRowCount, so it is called with the lock released.
    UpdateScrollRange();
    return 0;
}

// Collects the channel numbers first, because RemoveChannel takes the lock itself and empties the
// slots this loop reads.
void CChannelGraphUI::RemoveAllChannels() {
    std::vector<int> channels;
    {
        std::lock_guard lock(mutex_);
        for (const auto& record : table_) {
            if (record) channels.push_back(record->channel);
        }
    }
    for (int channel : channels) (void)RemoveChannel(channel);
}

// Channels count from 0 but are shown from 1: "Hall" on channel 4 gives "Hall @5 [PHYSICAL]". A
// null name leaves the part before the @ empty.
std::string CChannelGraphUI::MakeLabel(const char* name, int channel, bool isVirtual) const {
    return std::string(name ? name : "") + " @" + std::to_string(channel + 1) + " [" +
           (isVirtual ? kVirtualText : kPhysicalText) + "]";
}

// Fills a free slot, or hands an occupied one to a new engine. kAdded means that a row was added;
// a replacement also returns kNotAdded, though the graph then observes the new engine. The engine
// is questioned before mutex_ is taken, since engines call the graph with their own lock held and
// the opposite order could deadlock.
int CChannelGraphUI::AddEngine(ILoadEngine* engine) {
    if (!engine) return kNotAdded;
    IDeviceEngine& device = engine->Device();
    const int channel = device.GetShortAddress();
    const int level = engine->GetActualLevel();
    const bool isVirtual = device.IsMissing() != 0;
    const std::string label = MakeLabel(device.GetName(), channel, isVirtual);
    bool replaced = false;
    bool added = false;
    {
        std::lock_guard lock(mutex_);
        if (channel >= static_cast<int>(table_.size())) return kNotAdded;
        auto& slot = table_[static_cast<std::size_t>(channel)];
        if (slot) {
            // This engine is already observed; going on would register the graph with it a second
            // time.
            if (slot->engine == engine) return kNotAdded;
            replaced = true;
            // order_ is left alone, so the row keeps its place and its selection while text and
            // level become those of the new engine.
            slot->engine = engine;
            slot->label = label;
            slot->isVirtual = isVirtual;
            slot->level = static_cast<uint16_t>(level);
            slot->percent = ArcLevelToPercent(static_cast<int16_t>(level));
        } else {
            auto record = std::make_unique<CChannelRecord>();
            record->engine = engine;
            record->channel = static_cast<uint8_t>(channel);
            record->label = label;
            record->isVirtual = isVirtual;
            record->level = static_cast<uint16_t>(level);
            record->percent = ArcLevelToPercent(static_cast<int16_t>(level));
            slot = std::move(record);
            (void)order_.Add(channel);
            added = true;
        }
    }
    // The engine it replaces, when still there, forgets this view.
    if (replaced) LetGo(channel);
    Link& link = *links_[static_cast<std::size_t>(channel)];
    // The link is set before the graph registers as observer, so an engine that goes right
    // afterwards is found by OnEngineGone.
    link.Set(engine);
    (void)link.With([this](ILoadEngine& load) { (void)load.AddObserver(this); });
    // A new row changes the scroll range, and UpdateScrollRange repaints as well; a replaced one
    // needs just the repaint.
    if (added) {
        UpdateScrollRange();
    } else {
        viewport()->update();
    }
    return added ? kAdded : kNotAdded;
}

// Tells whether there is a row, not whether its engine still exists: OnEngineGone clears the
// record's engine but keeps the record.
bool CChannelGraphUI::HasChannel(int channel) const {
    std::lock_guard lock(mutex_);
    return channel >= 0 && channel < static_cast<int>(table_.size()) &&
           table_[static_cast<std::size_t>(channel)];
}

// The percentage the held level gives, as the load's form shows it: a maximum typed as 90 % is held
// as 89.7 %, and both views say so. A load not on the line has no level: its last one would be
// taken for the lamp's.
QString CChannelGraphUI::LevelTextOf(const CChannelRecord& record) {
    if (record.isVirtual) return QString();
    return QString::fromStdString(FormatLevelPercent(record.level, record.percent));
}

QString CChannelGraphUI::GetLevelText(int channel) const {
    CChannelRecord record;
    return GetRecord(channel, record) ? LevelTextOf(record) : QString();
}

// Copies the record under the lock, so the caller can work on it while engines go on changing the
// original. On false the caller's record is untouched.
bool CChannelGraphUI::GetRecord(int channel, CChannelRecord& record) const {
    std::lock_guard lock(mutex_);
    if (channel < 0 || channel >= static_cast<int>(table_.size()) ||
        !table_[static_cast<std::size_t>(channel)]) {
        return false;
    }
    record = *table_[static_cast<std::size_t>(channel)];
    return true;
}

// Reads links_ without mutex_: the vector changes in InitChannels, after the engines have let go.
// The range check also covers -1, which callers pass when they have no channel.
CChannelGraphUI::Link* CChannelGraphUI::LinkOf(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(links_.size())) return nullptr;
    return links_[static_cast<std::size_t>(channel)].get();
}

void CChannelGraphUI::LetGo(int channel) {
    Link* link = LinkOf(channel);
    if (!link) return;
    // The handshake of every face: an engine telling the graph at this moment
    // that it goes finishes with the graph first.
    link->LetGo([this](ILoadEngine& engine) { return engine.BeginRemoveObserver(this); },
                [this](ILoadEngine& engine) { engine.FinishRemoveObserver(this); });
}

int CChannelGraphUI::GetRowCount() const {
    std::lock_guard lock(mutex_);
    return order_.GetRowCount();
}

std::vector<uint16_t> CChannelGraphUI::GetRows() const {
    std::lock_guard lock(mutex_);
    return order_.Rows();
}

// The caller holds mutex_. DrawRow and mousePressEvent check the result against the table's size
// before they index with it, as a position may have no row.
uint16_t CChannelGraphUI::ChannelAtLocked(int position) const { return order_.ChannelAt(position); }

// The caller holds mutex_ and must not keep the pointer after releasing it, since the record may
// then be removed. Null means no such row.
CChannelRecord* CChannelGraphUI::RecordLocked(int channel) const {
    if (channel < 0 || channel >= static_cast<int>(table_.size())) return nullptr;
    return table_[static_cast<std::size_t>(channel)].get();
}

int CChannelGraphUI::LoadChannelOrder(platform::Stream* stream) {
    int result = CChannelOrder::kFailed;
    {
        std::lock_guard lock(mutex_);
        result = order_.Load(stream);
    }
    // Done after a failed load too, so the scroll range matches whatever order is held now.
    UpdateScrollRange();
    return result;
}

int CChannelGraphUI::SaveChannelOrder(platform::Stream* stream) {
    // The lock is held for the whole write, so engine callbacks that need mutex_ wait until the
    // stream has been written.
    std::lock_guard lock(mutex_);
    return order_.Save(stream);
}

// ---- observer (any thread) ----

void CChannelGraphUI::OnLevelChanged(uint16_t channel, int arcLevel) {
    // Stores the level in any case and then decides about the redraw. With no group wait the row
    // alone is requested; during one the rows stay quiet until the awaited channel reports.
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        if (channel >= table_.size() || !table_[channel]) return;
        // Levels outside 0 to kMaxLevel are pulled to the nearer end before they are narrowed to
        // 16 bits.
        const int level = std::clamp(arcLevel, 0, kMaxLevel);
        table_[channel]->level = static_cast<uint16_t>(level);
        table_[channel]->percent = ArcLevelToPercent(static_cast<int16_t>(level));
        position = order_.FindPosition(channel);
    }
    // If a group waits for channel 7, changes of channels 3 and 5 are stored without a redraw, and
    // that of channel 7 brings one repaint that shows all three.
    const int group = groupChannel_.load();
    if (group == -1) {
        if (position >= 0) RequestRow(position);
        return;
    }
    if (group == channel) {
        int expected = group;
        // Fails if the timeout or a newer group has changed the value since it was loaded. Then
        // nothing is requested here, as the repaint belongs to whichever changed it.
        if (groupChannel_.compare_exchange_strong(expected, -1)) RequestRepaint();
    }
}

void CChannelGraphUI::OnStatusChanged(uint16_t channel, uint16_t status) {
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        if (channel >= table_.size() || !table_[channel]) return;
        table_[channel]->status = status;
        position = order_.FindPosition(channel);
    }
    // Unlike a level, a status change is not held back by a group wait.
    if (position >= 0) RequestRow(position);
}

void CChannelGraphUI::OnNameChanged(uint16_t channel, const char* name, bool isVirtual) {
    int position = -1;
    {
        std::lock_guard lock(mutex_);
        if (channel >= table_.size() || !table_[channel]) return;
        table_[channel]->label = MakeLabel(name, channel, isVirtual);
        // The flag is stored along with the label because it also decides whether DrawRow shows a
        // level text and a bar.
        table_[channel]->isVirtual = isVirtual;
        position = order_.FindPosition(channel);
    }
    if (position >= 0) RequestRow(position);
}

// Gives one of three answers: on the GUI thread the pointer's level; for an outstanding drag
// request the pointer's level, noted as sent; otherwise the level held for the channel, so that a
// fetch without a request leaves the load as it is. A channel without a record gives kNoLevel.
int CChannelGraphUI::GetDragLevel(uint16_t channel) {
    // The engine asks on the GUI thread only as a drag starts and ends, and
    // sends nothing then: the request outstanding stays for the marshaller.
    if (QThread::currentThread() == thread()) return PointerToLevel(pointerX_.load());
    // Cleared before the pointer is read, as the load face does.
    if (pending_.exchange(false)) {
        // With pending_ already clear, a pointer move from here on can raise a new request. Were
        // the pointer read first, a move in between could be lost without another fetch.
        const int level = PointerToLevel(pointerX_.load());
        std::lock_guard lock(mutex_);
        const int dragged = dragChannel_.load();
        // What the engine sends is what the row has sent.
        if (dragged >= 0 && dragged < static_cast<int>(table_.size()) &&
            table_[static_cast<std::size_t>(dragged)]) {
            // UpdateLevelDrag compares against this value, so a pointer that moves within the same
            // level sends nothing more.
            table_[static_cast<std::size_t>(dragged)]->dragLevel = level;
        }
        return level;
    }
    std::lock_guard lock(mutex_);
    if (channel >= table_.size() || !table_[channel]) return kNoLevel;
    return table_[channel]->level;
}

void CChannelGraphUI::OnEngineGone(ILoadEngine* engine) {
    // By the links, not the records: a row removed on the GUI thread may not
    // have let go of its engine yet. Without mutex_: a call into the engine in
    // progress, waited for here, may take it.
    // Every link, also one that reads null already because its row is letting
    // go of this engine on the GUI thread at this moment: Forget waits for
    // that call into the engine, which must end before the engine goes.
    for (const auto& link : links_) link->Forget([] {}, engine);
    {
        std::lock_guard lock(mutex_);
        for (auto& record : table_) {
            // The row stays without an engine. The comparison matters because the slot may by now
            // belong to a replacement, which must keep its pointer.
            if (record && record->engine == engine) record->engine = nullptr;
        }
    }
    RequestRepaint();
}

void CChannelGraphUI::OnSystemNotify(int code, int32_t value) {
    if (code == SystemEvent::AllChanged) {
        RequestRepaint();
    } else if (code == SystemEvent::LevelOfSeveral) {
        // Only a load the graph shows can end the wait.
        if (!HasChannel(value)) return;
        // The channel is stored before the watch flag, because TakeRequests starts the timeout if
        // it sees the flag and a channel to wait for. The timer belongs to the GUI thread, so it
        // can't be started here.
        groupChannel_.store(value);
        groupWatch_.store(true);
        (void)poster_.Wake();
    }
}

void CChannelGraphUI::RequestRepaint() {
    // Set before the wake, so that the event it causes finds the request.
    repaintAll_.store(true);
    (void)poster_.Wake();
}

void CChannelGraphUI::RequestRow(int position) {
    constexpr int kRowBits = 64;
    // dirtyRows_ has one bit for each of positions 0 to 63; a row beyond them costs a full
    // repaint. Callers must not pass a negative position, which would make the shift invalid.
    if (position >= kRowBits) {
        RequestRepaint();
        return;
    }
    // Position 3 sets the bit of value 8. Several requests for one row before delivery merge into
    // one redraw.
    dirtyRows_.fetch_or(uint64_t{1} << position);
    (void)poster_.Wake();
}

// Runs on the GUI thread and empties the request flags with exchanges, so a request set meanwhile
// by another thread stays for the next wake.
void CChannelGraphUI::TakeRequests() {
    poster_.Delivered();
    // A group that has already ended starts no timer. For a newer group, start() begins the
    // interval anew if the timer is still running.
    if (groupWatch_.exchange(false) && groupChannel_.load() != -1) groupTimeout_.start();
    // Taken before the full repaint is checked, because that repaint covers these rows too and
    // their bits must not linger.
    uint64_t rows = dirtyRows_.exchange(0);
    if (repaintAll_.exchange(false)) {
        ++fullRepaints_;
        viewport()->update();
        return;
    }
    // Stops once no set bit is left: for the binary value 1001 it redraws rows 0 and 3 and ends.
    for (int p = 0; rows != 0; ++p, rows >>= 1) {
        if (rows & 1) RedrawRow(p);
    }
}

bool CChannelGraphUI::event(QEvent* event) {
    if (CViewPoster::IsWake(event)) {
        TakeRequests();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// ---- geometry ----

void CChannelGraphUI::Layout() {
    // QRect's two-point form takes inclusive corners, hence the - 1 terms. In a 300 by 200
    // viewport with 7-pixel characters and a widest text of 40, left is max(40, 48) = 48, the
    // graph spans x 48 to 291 and y 8 to 191, and the labels span x 0 to 43.
    const QRect client = viewport()->rect();
    // Four characters were room for a whole percentage; one with a decimal needs more.
    int widestText = 0;
    for (const char* text : kWidestLevelTexts)
        widestText = std::max(widestText, fontMetrics().horizontalAdvance(QString::fromLatin1(text)));
    const int left =
        std::max(kGraphLeftChars * averageChar_ + kGraphLeftExtra, kLabelLead + widestText + kLabelRightGap);
    graph_ = QRect(QPoint(left, kGraphMargin),
                   QPoint(RightOf(client) - kGraphMargin - 1, BottomOf(client) - kGraphMargin - 1));
    labels_ = QRect(QPoint(0, kLabelTop),
                    QPoint(graph_.x() - kLabelRightGap - 1, BottomOf(client) - kLabelBottom - 1));
    // Copies for PointerToLevel, which GetDragLevel also calls on other threads, where graph_ must
    // not be read while a resize changes it.
    graphLeft_.store(graph_.x());
    graphWidth_.store(graph_.width());
}

void CChannelGraphUI::UpdateScrollRange() {
    // Counts whole rows: a graph 184 high with rows of 20 shows 9. With 12 rows in all, the scroll
    // bar then runs from 0 to 3, its value being the position of the top row.
    visibleRows_ = rowHeight_ > 0 ? std::max(0, graph_.height()) / rowHeight_ : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, GetRowCount() - visibleRows_));
    bar->setPageStep(std::max(1, visibleRows_));
    bar->setSingleStep(1);
    ++fullRepaints_;
    viewport()->update();
}

int CChannelGraphUI::ScrollPosition() const { return verticalScrollBar()->value(); }

QRect CChannelGraphUI::RowRect(int position) const {
    // With the scroll position at 3, rows of 20 and the graph at y 8, position 5 starts at 48.
    // Rows scrolled out of view get rectangles outside the graph.
    const int top = (position - ScrollPosition()) * rowHeight_ + graph_.y();
    return QRect(graph_.x(), top, graph_.width(), rowHeight_ - kRowGap);
}

// Gives -1 for the empty space below the last row, where LabelRowAt and RowAt pick the last row
// instead.
int CChannelGraphUI::HitTestBar(const QPoint& p) const {
    const QRect area = graph_.adjusted(-kHitWidening, 0, 0, 0);
    if (!area.contains(p) || rowHeight_ <= 0) return -1;
    const int position = ScrollPosition() + (p.y() - graph_.y()) / rowHeight_;
    return position < 0 || position >= GetRowCount() ? -1 : position;
}

int CChannelGraphUI::LabelRowAt(const QPoint& p) const {
    if (!labels_.contains(p) || rowHeight_ <= 0) return -1;
    const int position = ScrollPosition() + (p.y() - graph_.y()) / rowHeight_;
    // A press below the last row counts as the last row. With no rows the result is -1, which
    // callers read as no hit.
    return std::min(std::max(position, 0), GetRowCount() - 1);
}

// Accepts the graph as well as the label column, so a row being moved follows the pointer across
// both.
int CChannelGraphUI::RowAt(const QPoint& p) const {
    if ((!labels_.contains(p) && !graph_.contains(p)) || rowHeight_ <= 0) return -1;
    const int position = ScrollPosition() + (p.y() - graph_.y()) / rowHeight_;
    return std::min(std::max(position, 0), GetRowCount() - 1);
}

// Asked after RowAt has found no row. Inside the viewport, 0 means above the graph's top edge and
// 1 means level with it or lower; -1 means outside the viewport.
int CChannelGraphUI::AutoScrollDirection(const QPoint& p) const {
    if (!viewport()->rect().contains(p)) return -1;
    return p.y() >= graph_.y() ? 1 : 0;
}

int CChannelGraphUI::PointerToLevel(int x) const {
    const int left = graphLeft_.load();
    const int width = graphWidth_.load();
    // The left edge and everything before it is 0, which also covers a graph too narrow to have a
    // width and so avoids the division by zero below.
    if (x <= left || width <= 0) return 0;
    if (x > left + width) return kMaxLevel;
    // With the graph at 48 and 244 wide, x 170 gives 122 * 100 / 244 = 50 percent, which is then
    // converted to an arc level.
    const double percent = static_cast<double>(x - left) * kFullPercent / width;
    return std::min<int>(PercentToArcLevel(percent), kMaxLevel);
}

// ---- drawing ----

void CChannelGraphUI::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Must precede UpdateScrollRange, which derives the number of visible rows from the new graph
    // height.
    Layout();
    UpdateScrollRange();
}

void CChannelGraphUI::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect().isEmpty() ? viewport()->rect() : event->rect();
    DrawGraph(painter, area);
}

// The order makes the layers: the background, the grid, the rows over it, and the frame last so
// that no bar covers it.
void CChannelGraphUI::DrawGraph(QPainter& painter, const QRect& area) {
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(font());
    painter.setPen(QPen(palette().color(QPalette::Button), 1));
    const int left = graph_.x();
    const int right = RightOf(graph_);
    for (int k = 0;; ++k) {
        // With left 48 and width 244, step 1 gives 4800 + 2440 = 7240, so x is 72. Step 10 reaches
        // the right edge and ends the loop; an empty graph ends it at step 0.
        const int scaled = kPercentScale * left + k * kGridSteps * graph_.width();
        if (scaled >= kPercentScale * right) break;
        const int x = scaled / kPercentScale;
        painter.drawLine(x, graph_.y(), x, BottomOf(graph_) - 1);
    }
    const int rows = GetRowCount();
    for (int p = ScrollPosition(); p < ScrollPosition() + visibleRows_ && p < rows; ++p) DrawRow(painter, p);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect paints its right and bottom lines just beyond the rectangle,
    // so it is shrunk by one to keep the frame inside the graph.
    painter.drawRect(graph_.adjusted(0, 0, -1, -1));
}

// Copies the record under the lock and paints from the copy, so engines reporting on other threads
// are not held up by the drawing.
void CChannelGraphUI::DrawRow(QPainter& painter, int position) {
    CChannelRecord record;
    {
        std::lock_guard lock(mutex_);
        const uint16_t channel = ChannelAtLocked(position);
        if (channel >= table_.size() || !table_[channel]) return;
        record = *table_[channel];
    }
    if (graph_.width() <= 0 || graph_.height() <= 0) return;
    const QString levelText = LevelTextOf(record);
    const double percent = record.isVirtual ? 0.0 : std::clamp(record.percent, 0.0, kFullPercent);
    const QRect row = RowRect(position);
    // At 25 percent of a width of 244 the bar is 61 wide: from x 48 it fills up to 108, and the
    // rest starts at 109. At 0 percent the level part has no width and is skipped.
    const int barEnd = graph_.x() + static_cast<int>(graph_.width() * percent / kFullPercent);
    const QRect levelPart(QPoint(graph_.x(), row.y()), QPoint(barEnd - 1, BottomOf(row) - 1));
    const QRect rest(QPoint(barEnd, row.y()), QPoint(RightOf(graph_) - 1, BottomOf(row) - 1));
    const bool failure = IsLampFailure(record.status);
    painter.fillRect(rest, failure ? kFailureRestColour : kRestColour);
    if (levelPart.width() > 0) painter.fillRect(levelPart, failure ? kFailureLevelColour : kLevelColour);

    if (mode_ == Mode::kRowMove && position == moveTarget_) {
        // The drop mark lies above the target row when the move goes up. When it goes down, or is
        // still on its own row, the mark lies below.
        const int y = moveTarget_ < moveSource_ ? row.y() : BottomOf(row);
        painter.setPen(Qt::black);
        painter.drawLine(labels_.x() - kDropMarkLead, y, RightOf(labels_), y);
    }
    const QColor text = palette().color(QPalette::Text);
    painter.save();
    painter.setClipRect(labels_);
    painter.setPen(failure ? kFailureTextColour : text);
    painter.drawText(QRect(labels_.x(), row.y(), labels_.width(), rowHeight_), Qt::AlignRight | Qt::AlignTop,
                     levelText);
    painter.restore();

    // The suffixes go onto a local copy, so they come and go with the status while the stored
    // label stays bare.
    std::string label = record.label;
    if (failure) label += kFailureSuffix;
    if (IsNotAnswering(record.status)) label += kNoReplySuffix;
    painter.save();
    painter.setClipRect(graph_);
    painter.setPen(record.selected ? kSelectedColour : text);
    painter.drawText(QRect(kLabelX, row.y(), std::max(0, RightOf(graph_) - kLabelX), rowHeight_),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(label));
    painter.restore();
}

void CChannelGraphUI::RedrawRow(int position) {
    // A request names a position, and the row may have gone before the request was delivered.
    if (position < 0 || position >= GetRowCount()) return;
    ++rowRedraws_;
    // Covers the row from the viewport's left edge to the graph's right edge with the gap below
    // it, and the label column including the lead of the drop mark.
    viewport()->update(
        RowRect(position)
            .adjusted(-graph_.x(), 0, 0, kRowGap)
            .united(QRect(labels_.x() - kDropMarkLead, RowRect(position).y(), labels_.width(), rowHeight_)));
}

// Repaints everything instead of shifting pixels, because the grid and the frame stay in place
// while the rows move.
void CChannelGraphUI::scrollContentsBy(int, int) { viewport()->update(); }

// ---- mouse ----

void CChannelGraphUI::ClearSelection() {
    // Callers must have released mutex_, as it is taken here.
    std::lock_guard lock(mutex_);
    for (auto& record : table_) {
        if (record) record->selected = false;
    }
}

// Asks the engine to send the pointer's level, with at most one request outstanding. Moves made
// meanwhile need no request of their own, since the fetch reads the latest pointer position.
void CChannelGraphUI::UpdateLevelDrag(int channel) {
    Link* link = LinkOf(channel);
    if (!link || !link->IsBound() || pending_.load()) return;
    const int level = PointerToLevel(pointerX_.load());
    int sent = CChannelRecord::kNoDragLevel;
    {
        std::lock_guard lock(mutex_);
        if (channel < 0 || channel >= static_cast<int>(table_.size()) ||
            !table_[static_cast<std::size_t>(channel)])
            return;
        sent = table_[static_cast<std::size_t>(channel)]->dragLevel;
    }
    if (level == sent) return;
    // Set before the engine is called, because the marshaller may fetch through GetDragLevel
    // before SendLevelFrom returns. mutex_ is free by then, as that fetch takes it. If the engine
    // declines, the flag is cleared so that the next move can try again.
    pending_.store(true);
    bool accepted = false;
    (void)link->With([&](ILoadEngine& engine) { accepted = engine.SendLevelFrom(this); });
    if (!accepted) pending_.store(false);
}

void CChannelGraphUI::ReportAbort() {
    // Without this, a request that will not be fetched would keep UpdateLevelDrag from sending
    // anything more.
    pending_.store(false);
    if (CDaliSubnet* network = host_ ? host_->GetNetwork() : nullptr)
        network->PostEvent(SystemEvent::Aborted, 0);
}

// A left press on a bar toggles the selection with Ctrl held and otherwise starts a level drag,
// sending the level under the pointer at once. A press in the label column starts a row move. The
// release finishes either one.
void CChannelGraphUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus();
    const QPoint p = event->position().toPoint();
    pressedRow_ = HitTestBar(p);
    int channel = -1;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        channel = ChannelAtLocked(pressedRow_);
        // pressedRow_ is -1 when no bar was hit; testing it first keeps whatever the order returns
        // for -1 from counting as a channel.
        held = pressedRow_ >= 0 && channel < static_cast<int>(table_.size()) &&
               table_[static_cast<std::size_t>(channel)];
    }
    if (held) {
        if (event->modifiers() & Qt::ControlModifier) {
            std::lock_guard lock(mutex_);
            table_[static_cast<std::size_t>(channel)]->selected =
                !table_[static_cast<std::size_t>(channel)]->selected;
        } else {
            moved_ = false;
            // Must be set before BeginLevelDrag, during which the engine may ask GetDragLevel on
            // this thread for the pointer's level.
            pointerX_.store(p.x());
            buttonHeld_ = true;
            mode_ = Mode::kLevelDrag;
            dragChannel_.store(channel);
            if (Link* link = LinkOf(channel); link && link->IsBound()) {
                // A request left from an earlier drag no longer holds this
                // one back; its late fetch sends the load's own level.
                pending_.store(false);
                // Fade time 0 for the drag; the engine's look at the level
                // here sends nothing (see GetDragLevel).
                try {
                    (void)link->With([this](ILoadEngine& engine) { (void)engine.BeginLevelDrag(this); });
                } catch (const TransactionAborted&) {
                    ReportAbort();
                    mode_ = Mode::kNone;
                    buttonHeld_ = false;
                }
            }
            // After an abort the mode is kNone and nothing is sent. The row is looked up again
            // because it may have gone during the call to the engine.
            if (mode_ == Mode::kLevelDrag && HasChannel(channel)) UpdateLevelDrag(channel);
        }
        RedrawRow(pressedRow_);
        return;
    }
    // A single row has nowhere to go.
    if (GetRowCount() > 1) {
        moveSource_ = LabelRowAt(p);
        if (moveSource_ != -1) {
            moveTarget_ = moveSource_;
            mode_ = Mode::kRowMove;
        }
    }
}

void CChannelGraphUI::mouseMoveEvent(QMouseEvent* event) {
    if (mode_ == Mode::kNone) return;
    const QPoint p = event->position().toPoint();
    if (mode_ == Mode::kLevelDrag) {
        int channel = -1;
        bool wasSelected = false;
        {
            std::lock_guard lock(mutex_);
            // The row pressed, wherever it is now (rows may have gone meanwhile).
            channel = dragChannel_.load();
            if (!RecordLocked(channel)) return;
            wasSelected = RecordLocked(channel)->selected;
        }
        // The first move decides the selection: dragging an unselected row drops the others, while
        // dragging a selected one keeps them.
        if (!moved_) {
            moved_ = true;
            if (!wasSelected) {
                ClearSelection();
                viewport()->update();
            }
            std::lock_guard lock(mutex_);
            table_[static_cast<std::size_t>(channel)]->selected = true;
        }
        pointerX_.store(p.x());
        if (buttonHeld_) UpdateLevelDrag(channel);
        return;
    }
    const int target = RowAt(p);
    if (target != -1) {
        StopAutoScroll();
        if (target != moveTarget_) {
            moveTarget_ = target;
            viewport()->update(labels_.adjusted(-kDropMarkLead, 0, 0, 0));
        }
        return;
    }
    // Off the rows there is no drop target, so a release here leaves the order as it was.
    moveTarget_ = -1;
    autoScrollDirection_ = AutoScrollDirection(p);
    if (autoScrollDirection_ == 0 || autoScrollDirection_ == 1) {
        autoScrollPoint_ = p;
        // Restarting a running timer at each mouse move would keep putting off its next tick, and
        // the list would not scroll while the pointer moves.
        if (!autoScroll_.isActive()) autoScroll_.start();
    }
}

void CChannelGraphUI::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        if (event->button() == Qt::RightButton) {
            menuRow_ = HitTestBar(event->position().toPoint());
            if (menuRow_ == -1) return;
            std::unique_ptr<QMenu> menu = BuildPopupMenu();
            const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
            // menuRunner_, when set, stands in for the blocking QMenu::exec. A null action means
            // the menu was closed without a choice.
            QAction* chosen = menuRunner_ ? menuRunner_(*menu, global) : menu->exec(global);
            if (chosen) OnCommand(chosen->data().toInt());
        }
        return;
    }
    buttonHeld_ = false;
    if (mode_ == Mode::kNone) return;
    // A plain click selects one row: the others are cleared here, and the level drag branch below
    // selects the one pressed.
    if (!moved_) ClearSelection();
    if (mode_ == Mode::kRowMove) {
        if (moveTarget_ != -1) {
            // Rows may have become fewer since the target was noted, so it is held to the last
            // one.
            const int target = std::min(moveTarget_, GetRowCount() - 1);
            if (target != moveSource_) {
                std::lock_guard lock(mutex_);
                order_.MoveRow(moveSource_, target);
            }
            moveSource_ = -1;
        }
        StopAutoScroll();
        moveTarget_ = -1;
    } else {
        int channel = -1;
        {
            std::lock_guard lock(mutex_);
            channel = dragChannel_.load();
            if (RecordLocked(channel)) {
                RecordLocked(channel)->selected = true;
            } else {
                // With -1 LinkOf gives null, so no engine is told about a row that went during the
                // drag.
                channel = -1;
            }
        }
        if (Link* link = LinkOf(channel); link && link->IsBound()) {
            // The drag ends where the user let go (see UpdateLevelDrag).
            UpdateLevelDrag(channel);
            try {
                (void)link->With([this](ILoadEngine& engine) { (void)engine.EndLevelDrag(this); });
            } catch (const TransactionAborted&) {
                ReportAbort();
            }
        }
        // Kept until now because a fetch by the marshaller during the calls above notes its level
        // through this channel.
        dragChannel_.store(-1);
    }
    mode_ = Mode::kNone;
    viewport()->update();
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so it starts no
// new drag.
void CChannelGraphUI::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && HitTestBar(event->position().toPoint()) != -1) ClearSelection();
}

void CChannelGraphUI::StopAutoScroll() { autoScroll_.stop(); }

void CChannelGraphUI::OnAutoScroll() {
    ScrollBy(autoScrollDirection_ == 1 ? 1 : -1);
    if (!viewport()->rect().contains(autoScrollPoint_)) StopAutoScroll();
}

void CChannelGraphUI::ScrollBy(int rows) {
    QScrollBar* bar = verticalScrollBar();
    // setValue keeps the value within the scroll bar's range, so no caller has to check for the
    // first or last row.
    bar->setValue(bar->value() + rows);
}

void CChannelGraphUI::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up: ScrollBy(-1); break;
    case Qt::Key_Down: ScrollBy(1); break;
    case Qt::Key_PageUp: ScrollBy(-visibleRows_); break;
    case Qt::Key_PageDown: ScrollBy(visibleRows_); break;
    case Qt::Key_Home: bar->setValue(0); break;
    // The row count lies beyond the range's maximum, and setValue pulls it back to the last full
    // page.
    case Qt::Key_End: bar->setValue(GetRowCount()); break;
    // Other keys go to the base class, which decides whether they are accepted.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// ---- menu ----

std::unique_ptr<QMenu> CChannelGraphUI::BuildPopupMenu() {
    auto menu = std::make_unique<QMenu>(this);
    QMenu* scenes = menu->addMenu(QString::fromLatin1(kStoreAsSceneText));
    const uint32_t mode = host_ ? host_->GetUserMode() : 0;
    // The last scene is left out for the simple modes; OnCommand itself accepts the ids of all
    // scenes.
    const int count = mode <= kLastSimpleMode ? kSceneCount - 1 : kSceneCount;
    for (int s = 1; s <= count; ++s) {
        QAction* action = scenes->addAction(QString::fromLatin1(kSceneItemText).arg(s));
        // Scene 1 gets kFirstSceneCommand itself, scene 2 the next id; OnCommand undoes this sum
        // to get the scene number back.
        action->setData(kFirstSceneCommand + s - 1);
    }
    QAction* properties = menu->addAction(QString::fromLatin1(kPropertiesText));
    properties->setData(kPropertiesCommand);
    properties->setEnabled(menuRow_ != -1);
    return menu;
}

void CChannelGraphUI::OnCommand(int id) {
    if (id == kPropertiesCommand) {
        OnProperties();
    } else if (id >= kFirstSceneCommand && id < kFirstSceneCommand + kSceneCount) {
        StoreAsScene(id - kFirstSceneCommand + 1);
    }
}

// Takes the scene as the menu shows it, from 1; the device counts from 0, so scene 1 is stored as
// 0. The lock covers just the lookup of the row and is free again before the engine is called.
void CChannelGraphUI::StoreAsScene(int scene) {
    int channel = -1;
    {
        std::lock_guard lock(mutex_);
        channel = ChannelAtLocked(menuRow_) & kChannelMask;
    }
    Link* link = LinkOf(channel);
    if (!link) return;
    try {
        (void)link->With([scene](ILoadEngine& engine) { engine.Device().StoreLevelAsScene(scene - 1); });
    } catch (const TransactionAborted&) {
        ReportAbort();
    }
}

void CChannelGraphUI::OnProperties() {
    int channel = -1;
    {
        std::lock_guard lock(mutex_);
        // Looks up the row the menu was opened on, not the one under the pointer now.
        channel = ChannelAtLocked(menuRow_);
    }
    Link* link = LinkOf(channel);
    if (!link || !host_) return;
    (void)link->With([this](ILoadEngine& engine) { host_->OpenProperties(&engine.Device(), -1, -1, false); });
}

}  // namespace views

// A recycling vertical list.
#include "engine/ScrollList.h"

#include <algorithm>
#include <cmath>

namespace vexo::engine {

// Shows a long list through a small set of recycled cell nodes. Scrolling and data changes both
// end in Layout, which turns the offset into a range of indices, parks cells outside it as spares,
// then binds and places cells for the rest. The source supplies count, height and cells, while the
// node tree owns the cells that the visible map and spare list merely point to.
ScrollList::ScrollList(std::string name)
    : Node(std::move(name)) {
    SetClipsChildren(true);
    // The list takes drags and wheel turns anywhere inside its viewport.
    SetRaycastTargetDefault(true);
}

void ScrollList::SetDataSource(ScrollListDataSource* source) {
    m_source = source;
    // Both containers hold raw pointers to child nodes, so they are emptied before
    // DestroyChildren.
    m_visible.clear();
    m_spare.clear();
    m_created = 0;
    DestroyChildren();
    m_offset = 0;
    Layout(true);
}

void ScrollList::ReloadData() {
    Layout(true);
}

float ScrollList::MaxScrollOffset() const {
    if (m_source == nullptr) {
        return 0;
    }
    const float content = static_cast<float>(std::max(0, m_source->Count())) * m_source->CellHeight();
    return std::max(0.0f, content - Size().y);
}

void ScrollList::SetScrollOffset(float offset) {
    offset = std::clamp(offset, 0.0f, MaxScrollOffset());
    if (offset == m_offset) {
        return;
    }
    m_offset = offset;
    Layout(false);
    if (m_on_scroll) {
        // A copy: the listener may replace itself.
        auto listener = m_on_scroll;
        listener();
    }
}

float ScrollList::NormalizedPosition() const {
    const float max = MaxScrollOffset();
    return max <= 0 ? 1.0f : m_offset / max;
}

void ScrollList::ScrollToIndex(int index) {
    if (m_source == nullptr) {
        return;
    }
    // An index near the end stops at the largest offset: with ten cells of 100 in a viewport of
    // 300, index 9 asks for 900 and gets 700.
    SetScrollOffset(static_cast<float>(std::max(0, index)) * m_source->CellHeight());
}

Node* ScrollList::CellForIndex(int index) const {
    auto it = m_visible.find(index);
    return it == m_visible.end() ? nullptr : it->second;
}

void ScrollList::PlaceCell(Node& cell, int index) const {
    const float h = m_source->CellHeight();
    const Rect r = LocalRect();
    const float top = r.y + r.h;
    // Cells are centred horizontally; their pivot is taken into account.
    const Vec2 pivot = cell.Pivot();
    // The y axis points up. With top 300, offset 50 and height 100, index 1 spans 150 to 250, so a
    // centred pivot lands at 200.
    const float y = top + m_offset - static_cast<float>(index) * h - h + pivot.y * cell.Size().y;
    const float x = r.x + r.w * 0.5f + (pivot.x - 0.5f) * cell.Size().x;
    cell.SetLocalPosition({x, y});
}

void ScrollList::Layout(bool rebind_all) {
    const int count = m_source == nullptr ? 0 : std::max(0, m_source->Count());
    const float h = m_source == nullptr ? 0 : m_source->CellHeight();
    // The count may have shrunk since the last layout, so the old offset can lie past the new end.
    m_offset = std::clamp(m_offset, 0.0f, MaxScrollOffset());
    int first = 0;
    // This empty range makes every visible cell spare and skips the binding loop.
    int last = -1;
    if (count > 0 && h > 0) {
        first = std::clamp(static_cast<int>(std::floor(m_offset / h)), 0, count - 1);
        // With height 100, offset 250 and viewport 300, the range is 2 to 5. At offset 200 it ends
        // at 4, as cell 5 only touches the edge.
        last = std::clamp(static_cast<int>(std::ceil((m_offset + Size().y) / h)) - 1, first, count - 1);
    }
    // Cells that left the window become spare.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first < first || it->first > last) {
            it->second->SetActive(false);
            m_spare.push_back(it->second);
            if (m_source != nullptr) {
                m_source->CellHidden(*it->second);
            }
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        auto found = m_visible.find(index);
        Node* cell = nullptr;
        bool bind = rebind_all;
        if (found != m_visible.end()) {
            cell = found->second;
        } else {
            if (!m_spare.empty()) {
                cell = m_spare.back();
                m_spare.pop_back();
            } else {
                cell = AddChild(m_source->CreateCell());
                ++m_created;
            }
            cell->SetActive(true);
            m_visible[index] = cell;
            // A spare cell still carries its former index's content, so it is bound even when
            // rebind_all is false.
            bind = true;
        }
        if (bind) {
            m_source->BindCell(*cell, index);
        }
        PlaceCell(*cell, index);
    }
    m_first = first;
    m_last = last;
    MarkChanged();
}

} // namespace vexo::engine

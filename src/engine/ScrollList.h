// A recycling vertical list: only the cells that the viewport shows exist as active nodes;
// a cell that scrolls out is kept and bound again to the index that scrolls in.
#pragma once

#include "engine/Node.h"

#include <functional>
#include <map>
#include <memory>

namespace vexo::engine {

// What a list shows. Cells all have the same height; BindCell fills a cell for an index
// and is called again whenever the cell is reused for another index.
class ScrollListDataSource {
public:
    virtual ~ScrollListDataSource() = default;
    virtual int Count() const = 0;
    virtual float CellHeight() const = 0;
    virtual std::unique_ptr<Node> CreateCell() = 0;
    virtual void BindCell(Node& cell, int index) = 0;
    // Told when a bound cell scrolls out or its index goes away; the cell is kept for reuse.
    virtual void CellHidden(Node& /*cell*/) {}
};

class ScrollList : public Node {
public:
    explicit ScrollList(std::string name = {});
    NodeKind Kind() const override { return NodeKind::ScrollList; }

    // The source is not owned and must outlive the list (or be replaced with nullptr).
    void SetDataSource(ScrollListDataSource* source);
    // Rebuilds after the data changed: clamps the offset and binds every visible cell again.
    void ReloadData();

    // Distance scrolled down from the top, 0..MaxScrollOffset().
    float ScrollOffset() const { return m_offset; }
    void SetScrollOffset(float offset);
    void ScrollBy(float delta) { SetScrollOffset(m_offset + delta); }
    float MaxScrollOffset() const;
    void ScrollToIndex(int index);
    // How far down the list is scrolled: 0 at the top, 1 at the end (1 when nothing scrolls).
    float NormalizedPosition() const;
    // Called after every change of the scroll offset (one listener; empty removes it).
    void SetOnScroll(std::function<void()> listener) { m_on_scroll = std::move(listener); }

    // The cell showing an index, nullptr when that index is not visible.
    Node* CellForIndex(int index) const;
    // Indices currently shown, first and last (last < first when nothing is shown).
    int FirstVisible() const { return m_first; }
    int LastVisible() const { return m_last; }
    // Cells made so far (shown and spare).
    std::size_t CellsCreated() const { return m_created; }

    // Drags move the content with the pointer: a drag up scrolls down.
    void Drag(float pointer_dy) { ScrollBy(pointer_dy); }

private:
    void Layout(bool rebind_all);
    void PlaceCell(Node& cell, int index) const;

    ScrollListDataSource* m_source = nullptr;
    float m_offset = 0;
    int m_first = 0;
    int m_last = -1;
    std::size_t m_created = 0;
    std::map<int, Node*> m_visible;
    std::vector<Node*> m_spare;
    std::function<void()> m_on_scroll;
};

} // namespace vexo::engine

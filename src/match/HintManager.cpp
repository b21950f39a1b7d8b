/*
 * Draws move hints on the board with a fixed set of line nodes, made hidden in the constructor and
 * reused for every hint. ShowHint collects the squares of each walk, Draw copies them into the
 * node and shows it, and ClearHint empties and hides every line. Board positions come from the
 * callback, so no geometry is kept here.
 */
#include "match/HintManager.h"

#include "engine/Line.h"
#include "engine/Node.h"
#include "match/Player.h"

#include <algorithm>
#include <string>

namespace vexo::match {

namespace {
constexpr int kLines = 4;
// Canvas units between two samples of a line, and its width.
constexpr float kSegment = 12;
constexpr float kWidth = 12;
constexpr engine::Color kHintColor{1.0f, 0.95f, 0.55f, 0.9f};
} // namespace

HintManager::HintManager(engine::Node& layer, std::function<LinePoint(int, int)> square_position)
    : m_square_position(std::move(square_position)) {
    Instance = this;
    Lrs.resize(kLines);
    for (int k = 0; k < kLines; ++k) {
        Lrs[k].node = layer.Add<engine::Line>("HintLine_" + std::to_string(k));
        Lrs[k].node->SetColor(kHintColor);
        Lrs[k].node->SetRaycastTarget(false);
        Lrs[k].node->SetActive(false);
        Lrs[k].renderer.lineSegmentSize = kSegment;
        Lrs[k].renderer.lineWidth = kWidth;
        Lrs[k].line.points.resize(2);
    }
}

HintManager::~HintManager() {
    // A newer manager may have taken over Instance, so it is reset only while it still points
    // here.
    if (Instance == this) {
        Instance = nullptr;
    }
}

// Entries beyond the last line are ignored. A token in base leaves line k as it was, so an older
// hint on that line stays up until ClearHint.
void HintManager::ShowHint(int id, const std::vector<int>& Startpos, int DiceTotal) {
    for (std::size_t k = 0; k < Startpos.size() && k < Lrs.size(); ++k) {
        const int start = Startpos[k];
        if (start == kInBase) {
            continue;
        }
        Lr& lr = Lrs[k];
        lr.line.points.clear();
        for (int j = 0; j <= DiceTotal; ++j) {
            // Steps past home repeat the home square: from two squares short with DiceTotal 4, the
            // points are home - 2, home - 1 and then home three times.
            const int index = std::min(start + j, kHomeIndex);
            lr.line.points.push_back(m_square_position(id, index));
        }
        lr.renderer.SetHint(lr.line);
        lr.shown = true;
        Draw(lr);
    }
}

void HintManager::ClearHint() {
    for (Lr& lr : Lrs) {
        lr.shown = false;
        lr.line.points.assign(2, LinePoint{});
        if (lr.node != nullptr) {
            lr.node->SetPoints({});
            lr.node->SetActive(false);
        }
    }
}

void HintManager::Draw(Lr& lr) {
    std::vector<engine::Vec2> points;
    points.reserve(lr.line.points.size());
    for (const LinePoint& p : lr.line.points) {
        points.push_back({p.x, p.y});
    }
    lr.node->SetPoints(std::move(points));
    lr.node->SetWidth(lr.line.start_width > 0 ? lr.line.start_width : kWidth);
    lr.node->SetActive(true);
}

} // namespace vexo::match

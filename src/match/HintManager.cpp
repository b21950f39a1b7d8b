#include "match/HintManager.h"

#include "engine/Image.h"
#include "engine/Node.h"
#include "match/Player.h"

#include <algorithm>
#include <string>

namespace vexo::match {

namespace {
constexpr int kLines = 4;
// Canvas units between two samples of a line, and the dot size that draws it.
constexpr float kSegment = 10;
constexpr float kDot = 12;
constexpr engine::Color kHintColor{1.0f, 0.95f, 0.55f, 0.9f};
} // namespace

HintManager::HintManager(engine::Node& layer, std::function<LinePoint(int, int)> square_position)
    : m_square_position(std::move(square_position))
{
    Instance = this;
    Lrs.resize(kLines);
    for (int k = 0; k < kLines; ++k) {
        Lrs[k].node = layer.Add<engine::Node>("HintLine_" + std::to_string(k));
        Lrs[k].node->SetActive(false);
        Lrs[k].renderer.lineSegmentSize = kSegment;
        Lrs[k].renderer.lineWidth = kDot;
        Lrs[k].line.points.resize(2);
    }
}

HintManager::~HintManager()
{
    if (Instance == this) {
        Instance = nullptr;
    }
}

void HintManager::ShowHint(int id, const std::vector<int>& Startpos, int DiceTotal)
{
    for (std::size_t k = 0; k < Startpos.size() && k < Lrs.size(); ++k) {
        const int start = Startpos[k];
        if (start == kInBase) {
            continue;
        }
        Lr& lr = Lrs[k];
        lr.line.points.clear();
        for (int j = 0; j <= DiceTotal; ++j) {
            const int index = std::min(start + j, kHomeIndex);
            lr.line.points.push_back(m_square_position(id, index));
        }
        lr.renderer.SetHint(lr.line);
        lr.shown = true;
        Draw(lr);
    }
}

void HintManager::ClearHint()
{
    for (Lr& lr : Lrs) {
        lr.shown = false;
        lr.line.points.assign(2, LinePoint{});
        if (lr.node != nullptr) {
            lr.node->DestroyChildren();
            lr.node->SetActive(false);
        }
    }
}

void HintManager::Draw(Lr& lr)
{
    lr.node->DestroyChildren();
    for (const LinePoint& p : lr.line.points) {
        auto* dot = lr.node->Add<engine::Image>("HintDot");
        dot->SetSize({kDot, kDot});
        dot->SetCornerRadius(kDot / 2);
        dot->SetColor(kHintColor);
        dot->SetLocalPosition({p.x, p.y});
        dot->SetRaycastTarget(false);
    }
    lr.node->SetActive(true);
}

} // namespace vexo::match

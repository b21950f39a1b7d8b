#pragma once
// Move hints of the offline match: for each movable token a smooth line over the squares it
// would walk, drawn as a line in a layer of the board.

#include "match/CurvedLineRenderer.h"

#include <functional>
#include <vector>

namespace vexo::engine {
class Line;
class Node;
} // namespace vexo::engine

namespace vexo::match {

class HintManager {
public:
    // `square_position` gives the board position of index `index` of seat `seat`'s path.
    HintManager(engine::Node& layer, std::function<LinePoint(int seat, int index)> square_position);
    ~HintManager();
    HintManager(const HintManager&) = delete;
    HintManager& operator=(const HintManager&) = delete;

    static inline HintManager* Instance = nullptr;

    struct Lr {
        HintLine line;
        CurvedLineRenderer renderer;
        engine::Line* node = nullptr;
        bool shown = false;
    };
    std::vector<Lr> Lrs;

    // Line k for each entry k of `Startpos` (movable token indices of seat `id`) that is not
    // in base, with DiceTotal + 1 points: squares Startpos[k] to Startpos[k] + DiceTotal.
    void ShowHint(int id, const std::vector<int>& Startpos, int DiceTotal);
    void ClearHint();

private:
    void Draw(Lr& lr);

    std::function<LinePoint(int, int)> m_square_position;
};

} // namespace vexo::match

// The delayed-call service: runs an action once, some seconds later, on the main thread.
#pragma once

#include "engine/Lifetime.h"
#include "engine/RoutineScheduler.h"

#include <functional>

namespace vexo::shell {

// One instance lives across scenes, owned by the app. Pending calls die with it: an action is
// never run after its service is gone. The first one made is the Instace; a later copy
// registers nothing (its own calls still run) and the Instace stays until it is destroyed.
class CallBackDelay {
public:
    static CallBackDelay* Instace;

    explicit CallBackDelay(engine::RoutineScheduler& scheduler);
    ~CallBackDelay();
    CallBackDelay(const CallBackDelay&) = delete;
    CallBackDelay& operator=(const CallBackDelay&) = delete;

    // Runs `action` once, `Secounds` seconds from now (at once on the next timer pass for zero or
    // less). The handle can stop it before it runs.
    engine::RoutineHandle LateCall(double Secounds, std::function<void()> action);
    // The same, also dropped when `owner` ends first.
    engine::RoutineHandle LateCall(const engine::LifetimeToken& owner, double Secounds,
                                   std::function<void()> action);

private:
    engine::RoutineScheduler& m_scheduler;
    engine::Lifetime m_lifetime;
};

} // namespace vexo::shell

// Delayed calls as routines owned by the service's lifetime.
#include "shell/CallBackDelay.h"

namespace vexo::shell {

CallBackDelay* CallBackDelay::Instace = nullptr;

CallBackDelay::CallBackDelay(engine::RoutineScheduler& scheduler)
    : m_scheduler(scheduler) {
    if (Instace == nullptr) {
        Instace = this;
    }
}

CallBackDelay::~CallBackDelay() {
    // No surviving copy takes over: the pointer stays null until another service is constructed.
    if (Instace == this) {
        Instace = nullptr;
    }
}

engine::RoutineHandle CallBackDelay::LateCall(double Secounds, std::function<void()> action) {
    return m_scheduler.LateCall(m_lifetime, Secounds, std::move(action));
}

engine::RoutineHandle CallBackDelay::LateCall(const engine::LifetimeToken& owner, double Secounds,
                                              std::function<void()> action) {
    // The scheduler call takes one owner, so the service's own lifetime is added by guarding the
    // action. Without the guard, a call whose owner outlives this service could still run.
    return m_scheduler.LateCall(owner, engine::Seconds(Secounds), m_lifetime.Guard(std::move(action)));
}

} // namespace vexo::shell

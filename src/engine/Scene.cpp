// Scenes and their controllers.
#include "engine/Scene.h"

#include "engine/MainLoop.h"
#include "engine/SceneManager.h"

namespace vexo::engine {

namespace {
// Each scene root gets this size when it is constructed. SceneManager's constructor gives the
// persistent root the same 1080 by 1920 as a separate literal, so change both together to keep the
// two trees matching.
constexpr Vec2 kCanvasSize{1080, 1920};
} // namespace

SceneController::SceneController() = default;
SceneController::~SceneController() = default;

// Runs after the controller's own constructor and before its Start. Until then the three pointers
// are null, so a derived constructor must not call Loop, Tweens, Root, FindNode or StartRoutine.
void SceneController::Attach(SceneManager& manager, Scene* scene, Node& root) {
    m_manager = &manager;
    m_scene = scene;
    m_root = &root;
}

MainLoop& SceneController::Loop() const {
    return m_manager->Loop();
}

TweenManager& SceneController::Tweens() const {
    return m_manager->Tweens();
}

RoutineHandle SceneController::StartRoutine(Routine routine) {
    return m_manager->Loop().Scheduler().StartRoutine(m_lifetime, std::move(routine));
}

RoutineHandle SceneController::LateCall(double seconds, std::function<void()> action) {
    return m_manager->Loop().Scheduler().LateCall(m_lifetime, seconds, std::move(action));
}

std::size_t SceneController::StopAllRoutines() {
    return m_manager->Loop().Scheduler().StopAllRoutines(m_lifetime);
}

Scene::Scene(SceneManager& manager, int build_index, std::string name)
    : m_manager(manager)
    , m_build_index(build_index)
    , m_name(std::move(name))
    , m_root(std::make_unique<Node>("Scene " + m_name)) {
    m_root->SetSize(kCanvasSize);
}

Scene::~Scene() {
    // Controllers hold raw pointers to the root, so they have to end while the nodes still exist.
    DestroyControllers();
    m_root.reset();
}

void Scene::Adopt(std::unique_ptr<SceneController> controller) {
    controller->Attach(m_manager, this, *m_root);
    m_controllers.push_back(std::move(controller));
    if (m_active) {
        SceneController& added = *m_controllers.back();
        // Set before Start so that Activate's loop, which may be running right now, does not start
        // this controller a second time.
        added.m_started = true;
        added.Start();
    }
}

void Scene::Activate() {
    m_active = true;
    // Index loop: a Start may add controllers, which then start at once.
    for (std::size_t i = 0; i < m_controllers.size(); ++i) {
        SceneController& c = *m_controllers[i];
        if (!c.m_started) {
            c.m_started = true;
            c.Start();
        }
    }
}

void Scene::UpdateControllers(float dt) {
    for (std::size_t i = 0; i < m_controllers.size(); ++i) {
        // The size is read again on each pass, so a controller added during an Update is updated
        // in the same frame.
        m_controllers[i]->Update(dt);
    }
}

void Scene::DestroyControllers() {
    m_active = false;
    // Newest first, like a stack of dependents; each one's lifetime ends with it, which stops
    // its routines and drops its guarded callbacks.
    while (!m_controllers.empty()) {
        auto last = std::move(m_controllers.back());
        // Taken off the list before it is destroyed, so FindController cannot return a controller
        // whose destructor is running.
        m_controllers.pop_back();
        last.reset();
    }
}

} // namespace vexo::engine

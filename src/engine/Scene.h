// A scene: the node tree of one screen (built by a builder function or read from a layout
// file) and the controllers that drive it. Destroying a scene destroys its controllers
// first, which stops their routines, and then its nodes, which ends their tweens.
#pragma once

#include "engine/Lifetime.h"
#include "engine/Node.h"
#include "engine/RoutineScheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace vexo::engine {

class MainLoop;
class Scene;
class SceneManager;
class TweenManager;

// Base of every scene controller (and of the objects that live across scenes). A
// controller's lifetime ends when it is destroyed; routines it starts end with it.
class SceneController {
public:
    SceneController();
    virtual ~SceneController();
    SceneController(const SceneController&) = delete;
    SceneController& operator=(const SceneController&) = delete;

    // Runs once when the scene becomes active (after the whole layout and every controller
    // of the scene exist), or at once for a controller added to an active scene.
    virtual void Start() {}
    // Runs once a frame while the scene is active.
    virtual void Update(float /*dt*/) {}

    const Lifetime& GetLifetime() const { return m_lifetime; }
    LifetimeToken Token() const { return m_lifetime.Token(); }

    // The scene this controller belongs to; nullptr for an object that lives across scenes.
    Scene* GetScene() const { return m_scene; }
    SceneManager& Scenes() const { return *m_manager; }
    MainLoop& Loop() const;
    TweenManager& Tweens() const;
    // The scene's root, or the persistent root for objects that live across scenes.
    Node& Root() const { return *m_root; }

    // Finds a node of this controller's tree by name; nullptr when missing.
    Node* FindNode(std::string_view name) const { return m_root->Find(name); }
    template <class T> T* FindNodeAs(std::string_view name) const { return m_root->FindAs<T>(name); }

    // Routines owned by this controller: stopped when it is destroyed.
    RoutineHandle StartRoutine(Routine routine);
    RoutineHandle LateCall(double seconds, std::function<void()> action);
    std::size_t StopAllRoutines();

private:
    friend class Scene;
    friend class SceneManager;
    void Attach(SceneManager& manager, Scene* scene, Node& root);

    SceneManager* m_manager = nullptr;
    Scene* m_scene = nullptr;
    Node* m_root = nullptr;
    bool m_started = false;
    // Last member: it ends first, so nothing runs on a half-destroyed controller.
    Lifetime m_lifetime;
};

class Scene {
public:
    Scene(SceneManager& manager, int build_index, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int BuildIndex() const { return m_build_index; }
    const std::string& Name() const { return m_name; }
    Node& Root() { return *m_root; }
    SceneManager& Manager() { return m_manager; }
    bool IsActive() const { return m_active; }

    // Adds a controller; it starts when the scene becomes active.
    template <class T, class... Args> T& AddController(Args&&... args) {
        auto controller = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *controller;
        Adopt(std::move(controller));
        return ref;
    }
    template <class T> T* FindController() const {
        for (const auto& c : m_controllers) {
            if (auto* found = dynamic_cast<T*>(c.get())) {
                return found;
            }
        }
        return nullptr;
    }
    std::size_t ControllerCount() const { return m_controllers.size(); }

private:
    friend class SceneManager;
    void Adopt(std::unique_ptr<SceneController> controller);
    void Activate();
    void UpdateControllers(float dt);
    void DestroyControllers();

    SceneManager& m_manager;
    int m_build_index;
    std::string m_name;
    bool m_active = false;
    std::unique_ptr<Node> m_root;
    std::vector<std::unique_ptr<SceneController>> m_controllers;
};

} // namespace vexo::engine

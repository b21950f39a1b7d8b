// Scene loading, immediate and in the background, and the objects that live across scenes.
#include "engine/SceneManager.h"

#include "engine/Image.h"
#include "engine/InputField.h"
#include "engine/MainLoop.h"
#include "engine/Text.h"

#include <algorithm>
#include <chrono>

namespace vexo::engine {

namespace {

// Progress of a background load while it works; the rest comes with activation.
constexpr float kLoadedProgress = 0.9f;

// Walks the tree depth first, a parent before its children, and keeps each sprite and size pair
// once. The same sprite at two sizes gives two items, because art is prepared per size.
void CollectArt(Node& node, std::deque<std::pair<std::string, Vec2>>* out) {
    if (auto* image = dynamic_cast<Image*>(&node); image != nullptr && !image->Sprite().empty()) {
        const std::pair<std::string, Vec2> item{image->Sprite(), image->Size()};
        if (std::find(out->begin(), out->end(), item) == out->end()) {
            out->push_back(item);
        }
    }
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        CollectArt(*node.Child(i), out);
    }
}

// Nodes that have something to prepare, in drawing order.
void CollectPreparable(Node& node, std::deque<NodeRef>* out) {
    bool wanted = false;
    if (auto* image = dynamic_cast<Image*>(&node)) {
        // An input field counts even without a sprite, but only because it is reached through the
        // Image cast; a text counts only when it has characters.
        wanted = !image->Sprite().empty() || dynamic_cast<InputField*>(&node) != nullptr;
    } else if (auto* text = dynamic_cast<Text*>(&node)) {
        wanted = !text->GetText().empty();
    }
    if (wanted) {
        // The queue lives across frames, so it holds a NodeRef rather than a pointer; StepLoading
        // tests it for null before use.
        out->push_back(node.Ref());
    }
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        CollectPreparable(*node.Child(i), out);
    }
}

} // namespace

void AsyncSceneLoad::SetAllowSceneActivation(bool allow) {
    // Only a change from forbidden to allowed records the frame, so calling this with true every
    // frame does not keep pushing the activation back. The handle may outlive the manager, hence
    // the weak reference to the loop.
    if (allow && !m_allow_activation) {
        const auto loop = m_loop.lock();
        m_allowed_in_frame = loop ? (*loop)->FrameCount() : 0;
    }
    m_allow_activation = allow;
}

SceneManager::SceneManager(MainLoop& loop, TweenManager& tweens)
    : m_loop(loop)
    , m_tweens(tweens)
    , m_loop_ref(std::make_shared<const MainLoop*>(&loop)) {
    m_persistent_root.SetSize({1080, 1920});
}

SceneManager::~SceneManager() {
    Shutdown();
}

// Drops the half-loaded scene, then the active one, then the persistent objects newest first. The
// persistent nodes go last because those objects point into their tree.
void SceneManager::Shutdown() {
    m_loading.reset();
    m_active.reset();
    while (!m_persistent.empty()) {
        auto last = std::move(m_persistent.back());
        m_persistent.pop_back();
        last.reset();
    }
    m_persistent_root.DestroyChildren();
}

void SceneManager::Register(int build_index, std::string name, SceneBuilder builder) {
    m_builders[build_index] = {std::move(name), std::move(builder)};
}

Result<void> SceneManager::LoadScene(int build_index) {
    if (!IsRegistered(build_index)) {
        return Fail("scene: no scene with build index " + std::to_string(build_index));
    }
    if (m_loading) {
        // The caller may still hold the handle, so the failure is written to it before the load
        // and its partly prepared scene are dropped.
        m_loading->handle->m_failed = true;
        m_loading->handle->m_error = "superseded by another scene load";
        m_loading.reset();
    }
    // A second LoadScene before the next Update overwrites the first, so the last one asked for
    // wins.
    m_pending_immediate = build_index;
    return Ok();
}

std::shared_ptr<AsyncSceneLoad> SceneManager::LoadSceneAsync(int build_index) {
    auto handle = std::make_shared<AsyncSceneLoad>();
    handle->m_build_index = build_index;
    // Returns before touching anything else, so an unknown index leaves a running load or a
    // pending scene change as it was.
    if (!IsRegistered(build_index)) {
        handle->m_failed = true;
        handle->m_error = "no scene with build index " + std::to_string(build_index);
        return handle;
    }
    if (m_loading) {
        m_loading->handle->m_failed = true;
        m_loading->handle->m_error = "superseded by another scene load";
    }
    m_pending_immediate = -1;
    handle->m_loop = m_loop_ref;
    // Activation is allowed by default, so the frame of the request counts as the one that allowed
    // it.
    handle->m_allowed_in_frame = m_loop.FrameCount();
    m_loading = std::make_unique<Loading>();
    m_loading->handle = handle;
    return handle;
}

Result<std::unique_ptr<Scene>> SceneManager::Build(int build_index) {
    // Throws for an unregistered index; both load functions check IsRegistered first.
    auto& [name, builder] = m_builders.at(build_index);
    auto scene = std::make_unique<Scene>(*this, build_index, name);
    // An empty builder is accepted and gives a scene with only its root. When a builder fails, the
    // new scene is destroyed with the controllers added so far, and the active scene is untouched.
    if (builder) {
        if (auto built = builder(*scene); !built) {
            return Fail("scene " + name + ": " + built.ErrorMessage());
        }
    }
    return scene;
}

void SceneManager::Activate(std::unique_ptr<Scene> scene) {
    // The old scene's controllers go first (their routines stop), then its nodes.
    if (m_active) {
        // Done before the reset, which would clear m_active first: ActiveScene() still returns the
        // old scene while its controllers are being destroyed.
        m_active->DestroyControllers();
        m_active.reset();
    }
    m_active = std::move(scene);
    m_active->Activate();
    Scene* active = m_active.get();
    // Iterates over a copy because a listener may register another one, which could reallocate the
    // vector. The new listener is first called at the next activation.
    const auto listeners = m_on_loaded;
    for (const auto& listener : listeners) {
        // A listener may have ended this scene, for example through Shutdown; the reference passed
        // to the remaining listeners would then dangle.
        if (m_active.get() != active) {
            break;
        }
        listener(*active);
    }
}

void SceneManager::StepLoading() {
    Loading& load = *m_loading;
    // The whole build is one step and takes a call of its own; preparing begins with the next one.
    // Just one of the two queues is filled, depending on whether a node preloader is set at this
    // moment.
    if (!load.built) {
        auto built = Build(load.handle->m_build_index);
        if (!built) {
            load.handle->m_failed = true;
            load.handle->m_error = built.ErrorMessage();
            Report(built.ErrorMessage());
            m_loading.reset();
            return;
        }
        load.scene = std::move(built).Value();
        load.built = true;
        if (m_node_preloader) {
            CollectPreparable(load.scene->Root(), &load.nodes);
        } else {
            CollectArt(load.scene->Root(), &load.art);
        }
        // The build counts as a step. With 9 nodes to prepare the total is 10, so progress after
        // the build is 0.9 * 1 / 10 = 0.09.
        load.steps_total = 1 + load.art.size() + load.nodes.size();
        load.steps_done = 1;
    } else if (!load.nodes.empty()) {
        const auto started = std::chrono::steady_clock::now();
        int done = 0;
        while (!load.nodes.empty()) {
            const NodeRef ref = load.nodes.front();
            load.nodes.pop_front();
            // A node that is gone by now is skipped but still counted below, so progress keeps
            // moving.
            if (const Node* node = ref.Get(); node != nullptr && m_node_preloader) {
                m_node_preloader(*node);
            }
            ++load.steps_done;
            ++done;
            // Tested after the work, so at least one node is done per call even if it alone
            // exceeds the time budget. Without a time budget, 7 nodes at 3 per frame take three
            // calls (3, 3, 1), and a count of 0 is raised to 1.
            const bool timed = m_preload_budget.time_per_frame > Duration::zero();
            if (timed ? std::chrono::steady_clock::now() - started >= m_preload_budget.time_per_frame
                      : done >= std::max(1, m_preload_budget.items_per_frame)) {
                break;
            }
        }
    } else if (!load.art.empty()) {
        // Copies the item, since pop_front destroys the original.
        const auto [sprite, size] = load.art.front();
        load.art.pop_front();
        if (m_preloader) {
            m_preloader(sprite, size);
        }
        ++load.steps_done;
    }
    if (!load.art.empty() || !load.nodes.empty()) {
        load.handle->m_progress =
            kLoadedProgress * static_cast<float>(load.steps_done) / static_cast<float>(load.steps_total);
        return;
    }
    // Exactly 0.9 once the work is done: callers compare against it.
    load.handle->m_progress = kLoadedProgress;
    // A load allowed in frame 40 activates in frame 41 at the earliest. Until then each call finds
    // both queues empty, comes straight here and leaves progress at 0.9.
    if (!load.handle->m_allow_activation || m_loop.FrameCount() <= load.handle->m_allowed_in_frame) {
        return;
    }
    // Handle and scene are taken out first because `load` refers into m_loading and dangles after
    // the reset. The reset comes before Activate so that a Start or a listener can begin a new
    // load, which then stays in m_loading.
    auto handle = load.handle;
    auto scene = std::move(load.scene);
    m_loading.reset();
    handle->m_progress = 1;
    handle->m_done = true;
    Activate(std::move(scene));
}

void SceneManager::Update(float dt) {
    if (m_pending_immediate >= 0) {
        const int index = m_pending_immediate;
        // Cleared before the build, so a LoadScene called by the builder, a Start or a listener
        // stays pending for the next frame.
        m_pending_immediate = -1;
        auto built = Build(index);
        if (built) {
            Activate(std::move(built).Value());
        } else {
            Report(built.ErrorMessage());
        }
    } else if (m_loading) {
        StepLoading();
    }
    // A scene activated above gets its first Update in this same call, right after its
    // controllers' Start. After a failed build the old scene is updated as usual.
    if (m_active) {
        m_active->UpdateControllers(dt);
    }
    for (std::size_t i = 0; i < m_persistent.size(); ++i) {
        m_persistent[i]->Update(dt);
    }
}

void SceneManager::AdoptPersistent(std::unique_ptr<SceneController> object) {
    object->Attach(*this, nullptr, m_persistent_root);
    // Listed before Start, so FindPersistent already finds the object from inside it. The
    // reference below points to the object itself and stays valid if Start adds others and the
    // vector reallocates.
    m_persistent.push_back(std::move(object));
    SceneController& added = *m_persistent.back();
    added.m_started = true;
    added.Start();
}

void SceneManager::DestroyPersistent(SceneController& object) {
    auto it = std::find_if(m_persistent.begin(), m_persistent.end(),
                           [&object](const auto& p) { return p.get() == &object; });
    if (it == m_persistent.end()) {
        return;
    }
    // Moved out before the erase so the destructor runs when the list is consistent again and no
    // longer contains the object. An object that is not in the list is ignored above.
    auto owned = std::move(*it);
    m_persistent.erase(it);
    owned.reset();
}

void SceneManager::Report(const std::string& message) {
    // Without a listener the message is dropped; a background load also keeps it in its handle.
    if (m_on_error) {
        m_on_error(message);
    }
}

} // namespace vexo::engine

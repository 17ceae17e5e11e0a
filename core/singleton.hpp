#pragma once
// The registry of managers: every manager class has one object in the scene and any
// code reaches it as T::instance(). The object is looked up on first use and cached;
// the cache holds it weakly, so after a scene load the next lookup finds the new one.
#include <memory>

#include "platform/console.hpp"
#include "platform/scene.hpp"

namespace qm {

template <class T>
class Singleton : public Component {
 public:
  // The one active object of class T, or nullptr after writing "cant find" to the
  // console's error log.
  static T* instance() {
    if (auto cached = _instance.lock()) return cached.get();
    Scene* scene = Scene::Active();
    if (!scene) return nullptr;
    std::shared_ptr<T> found = scene->FindFirstActive<T>();
    _instance = found;
    if (!found) scene->console().Error("cant find");
    return found.get();
  }

 protected:
  Singleton() = default;

 private:
  inline static std::weak_ptr<T> _instance;
};

}  // namespace qm

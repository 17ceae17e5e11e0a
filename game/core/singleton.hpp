#pragma once
// The short way to a manager: every manager class has one object in its scene, and any
// code reaches it as T::instance(). The registry itself belongs to the scene (see
// Scene::RegisterManager), so two scenes in one process never see each other's managers
// and a scene load finds the new objects.
#include "engine/console.hpp"
#include "engine/scene.hpp"

namespace qm {

template <class T>
class Singleton : public Component {
 public:
  // The current scene's object of class T, or nullptr after writing "cant find" to the
  // console's error log (nullptr alone when no scene is current).
  static T* instance() {
    Scene* scene = Scene::Current();
    if (!scene) return nullptr;
    T* found = scene->FindManager<T>();
    if (!found) scene->console().Error("cant find");
    return found;
  }

 protected:
  Singleton() = default;
};

}  // namespace qm

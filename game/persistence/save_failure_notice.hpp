#pragma once
// Tells the player on the error panel when the progress stops reaching the disk (a full
// disk, a read-only or vanished data folder), once rather than at every save, and again
// when a save goes through, so the player knows whether quitting now loses anything.
namespace qm {

class SaveFailureNotice {
 public:
  static constexpr const char* kFailedText = "Progress could not be saved";
  static constexpr const char* kSavedAgainText = "Progress is saved again";

  // After every save: whether the store kept it.
  void Saved(bool kept);

 private:
  bool failing_ = false;
};

}  // namespace qm

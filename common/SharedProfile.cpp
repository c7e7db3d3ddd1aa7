/*
 * Caches one loaded ProfileFile behind a mutex: Current reads it lazily, Forget drops it so the
 * next Current reads again, and Reload swaps in a fresh copy at once.
 */
#include "common/SharedProfile.h"

namespace vostra {

std::shared_ptr<const ProfileFile> SharedProfile::Read() const {
  auto profile = std::make_shared<ProfileFile>(file_());
  profile->Load();
  return profile;
}

std::shared_ptr<const ProfileFile> SharedProfile::Current() {
  std::lock_guard lock(mutex_);
  if (!profile_) profile_ = Read();
  return profile_;
}

void SharedProfile::Forget() {
  std::lock_guard lock(mutex_);
  profile_.reset();
}

void SharedProfile::Reload() {
  // The file is read before the lock is taken, so callers of Current wait only for the pointer
  // swap, not for the disk.
  auto profile = Read();
  std::lock_guard lock(mutex_);
  profile_ = std::move(profile);
}

}  // namespace vostra

#pragma once
// ShopManager fills the shop's pages of heads, line colours and backgrounds. (The shop
// arrives with the shop work.)
#include "core/singleton.hpp"

namespace qm {

class ShopManager final : public Singleton<ShopManager> {
 public:
  void OpenShop() {}
};

}  // namespace qm

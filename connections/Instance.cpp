// The process-wide connection manager.
#include <memory>

#include "connections/CKivo3DlgImp.h"

namespace kivo {
namespace {

// Ends the manager at process exit unless a run is still going: the process then
// ends without waiting for its sessions, which still use the manager's workers.
struct InstanceHolder {
  std::unique_ptr<CKivo3DlgImp> manager;
  ~InstanceHolder() {
    if (manager && manager->IsRunning()) (void)manager.release();
  }
};

InstanceHolder& Holder() {
  static InstanceHolder holder;
  return holder;
}

}  // namespace

CKivo3DlgImp& CKivo3DlgImp::GetInstance(int nSlots, platform::Window* mainWnd) {
  InstanceHolder& holder = Holder();
  if (!holder.manager) holder.manager = std::make_unique<CKivo3DlgImp>(mainWnd, nSlots);
  return *holder.manager;
}

void CKivo3DlgImp::DestroyInstance() {
  InstanceHolder& holder = Holder();
  if (holder.manager && holder.manager->IsRunning()) {
    (void)holder.manager.release();
  } else {
    holder.manager.reset();
  }
}

}  // namespace kivo

#include "console/RequestCost.h"

#include <windows.h>

namespace padprobe {

TRequestCost AskRequestCost(std::intptr_t Handle) {
  // Only a file on a network share has a remote protocol.
  FILE_REMOTE_PROTOCOL_INFO Info{};
  return ::GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(Handle), FileRemoteProtocolInfo,
                                        &Info, sizeof Info)
             ? TRequestCost::Dear
             : TRequestCost::Cheap;
}

} // namespace padprobe

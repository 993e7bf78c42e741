/*
 * Walks the addresses from 0 upwards and brings each one's window and graph row into line with the
 * engine found there; either view may be null and is then skipped.
 */
#include "shell/device_views_refresh.h"

#include "dali/dali_helpers.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "shell/shell_frame.h"

namespace shell {
namespace {
constexpr int kAbortEvent = 8;
constexpr int kNoType = 0xFFFF;
}  // namespace

void RefreshDeviceViews(CDaliSubnet* network, IDeviceWindowManager* windows, IChannelGraph* graph, int addressCount) {
    if (!network) return;
    try {
        // The lower of the two limits ends the walk.
        for (int a = 0; a < addressCount && a < views::kDeviceWindowCount; ++a) {
            CpDaliDeviceEngine* engine = nullptr;
            (void)network->ReadDeviceAt(a, false, kNoType, &engine, false);
            if (windows) {
                views::CUIDevice& window = windows->GetDeviceWindow(a);
                window.SetPresent(engine != nullptr);
                window.SetDeviceType(engine ? engine->GetDeviceType() : kNoType);
                if (!engine) (void)window.Close();
            }
            if (!graph) continue;
            auto* load = dynamic_cast<CpLoadDeviceEng*>(engine);
            // With no engine the cast gives null too, so an empty address loses its row just like
            // a device that is no load.
            if (load && IsLoadType(load->GetDeviceType())) {
                (void)graph->AddEngine(load);
            } else {
                (void)graph->RemoveChannel(a);
            }
        }
    } catch (const TransactionAborted&) {
        // An abort ends the walk, so the addresses after it keep their previous state.
        network->PostEvent(kAbortEvent, 0);
    }
}

}  // namespace shell

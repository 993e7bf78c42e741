/*
 * Finds Insert commands with their tips and adds a new device to the network. InsertDevice takes a
 * vacant address, has the network create the engine there with events suspended, gives it the
 * selected group, then posts AllChanged so that listeners catch up. The outcome tells the caller
 * how far this got.
 */
#include "shell/frame/insert_commands.h"

#include "network/dali_system.h"
#include "network/engine_interfaces.h"
#include "resources/strings.h"
#include "shell/services/command_selection.h"
#include "shell/services/network_guards.h"
#include "shell/frame/scene_commands.h"

namespace shell {
namespace {

constexpr bool kVerifyVacancy = true;
constexpr bool kNoSampling = false;
constexpr bool kNotFoundBySearch = false;

}  // namespace

const InsertCommand* FindInsertCommand(int commandId) {
    for (const InsertCommand& c : kInsertCommands) {
        if (c.commandId == commandId) return &c;
    }
    return nullptr;
}

std::string InsertStatusTip(const InsertCommand& command) {
    return res::PromptStatusText(res::LoadString(command.commandId));
}

std::string InsertToolTip(const InsertCommand& command) {
    return res::PromptToolTip(res::LoadString(command.commandId));
}

// An empty selection passes. The vacancy search comes after the cheaper tests and skips the
// verification InsertDevice asks for, so an enabled command can still end in kNoAddress.
bool CanInsert(CDaliSystem& network, std::size_t selectedItems, bool progressOpen) {
    int16_t address = -1;
    return !progressOpen && selectedItems <= 1 && network.FindVacantAddress(address, false) && address >= 0 &&
           address < CDaliSystem::kAddressCount;
}

InsertOutcome InsertDevice(ICommandHost& host, ICommandSelection* selection, int deviceType) {
    InsertOutcome outcome;
    CDaliSystem* network = host.GetNetwork();
    if (!network) return outcome;
    // Stays out of range unless the search really sets it.
    int16_t address = -1;
    if (!network->FindVacantAddress(address, kVerifyVacancy) || address < 0 ||
        address >= CDaliSystem::kAddressCount) {
        host.ShowMessage(kAddressesOccupiedText, PromptIcon::None);
        outcome.result = InsertResult::kNoAddress;
        return outcome;
    }
    outcome.shortAddress = address;
    CSuspendedEvents suspended(network);
    const bool completed = RunAbortable(*network, kAbortedInInsert, [&] {
        IDeviceEngine* engine = nullptr;
        network->ReadDeviceAt(address, kNoSampling, deviceType, &engine, kNotFoundBySearch);
        outcome.engine = engine;
        // Leaves just the lambda: the run still counts as completed and ends as kNotCreated.
        if (!engine) return;
        engine->SetMissing(host.IsOnline() ? 1 : 0);
        if (!selection || selection->GetLayout() != 0) return;
        const int group = selection->GetGroupOfFirstSelected();
        // Devices with inputs store the one-based group number per input, others a bit mask: group
        // 3 sets bit 2, value 4.
        if (group >= 1 && group <= kLastGroup) {
            const int inputs = engine->GetInputCount();
            if (inputs > 0) {
                for (int i = 0; i < inputs; ++i) engine->SetKeyGroup(i, group);
            } else {
                engine->SetGroups(static_cast<uint16_t>(1u << (group - 1)));
            }
        }
        selection->SetGroupToExpand(group);
    });
    // No event is posted after an abort, though shortAddress and perhaps engine are already
    // filled, so go by result.
    if (!completed) {
        outcome.result = InsertResult::kAborted;
        return outcome;
    }
    network->PostEvent(::SystemEvent::AllChanged, 0);
    outcome.result = outcome.engine ? InsertResult::kInserted : InsertResult::kNotCreated;
    return outcome;
}

}  // namespace shell

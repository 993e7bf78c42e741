#pragma once

// Network event codes: what the network object tells the application (code,
// 32-bit parameter). Declared with the vocabulary because the command table
// says which commands change scenes or groups; the network object raises them
// (IEngineOwner::OnEvent, CDaliSystem::PostEvent) and the shell services them.
// Unscoped inside the namespace so that the codes pass where an int travels.

namespace SystemEvent {
enum Code : int {
    EngineChanged = 0,  // ignored by the application
    AllChanged = 1,     // after a refresh, a merge or restore, or events held back
    ScenesChanged = 2,
    GroupsChanged = 3,
    LevelOfSeveral = 4,  // parameter: short address of the last load
    MemoryWritten = 5,
    NameChanged = 7,  // parameter: group number, 0 for engines
    Aborted = 8,      // interface lost or a procedure aborted; the interface is closed first
    OnlineDone = 9,   // going online or offline finished
};
inline constexpr int kFirst = AllChanged;  // the application ignores the codes outside kFirst..kLast
inline constexpr int kLast = OnlineDone;
}  // namespace SystemEvent

#include "shell/frame/help_topics.h"

#include <algorithm>
#include <array>

#include "shell/services/help_service.h"

namespace shell {
namespace {

struct TopicRange {
    int first;
    int last;
    std::string_view topic;
};

// clang-format off
constexpr std::array kTopicRanges{
    // File
    TopicRange{57600, 57601, kFileMenuTopic}, TopicRange{57616, 57631, kFileMenuTopic},
    TopicRange{32842, 32843, kFileMenuTopic}, TopicRange{33025, 33025, kFileMenuTopic},
    TopicRange{57665, 57665, kFileMenuTopic},
    // Edit
    TopicRange{57634, 57635, kEditMenuTopic}, TopicRange{57637, 57637, kEditMenuTopic},
    TopicRange{32781, 32781, kEditMenuTopic}, TopicRange{32795, 32795, kEditMenuTopic},
    TopicRange{32797, 32797, kEditMenuTopic}, TopicRange{32890, 32890, kEditMenuTopic},
    TopicRange{32909, 32909, kEditMenuTopic}, TopicRange{32912, 32912, kEditMenuTopic},
    TopicRange{32947, 32947, kEditMenuTopic},
    // View
    TopicRange{32779, 32779, kViewMenuTopic}, TopicRange{32834, 32834, kViewMenuTopic},
    TopicRange{32849, 32849, kViewMenuTopic}, TopicRange{32895, 32895, kViewMenuTopic},
    TopicRange{32904, 32905, kViewMenuTopic}, TopicRange{32913, 32913, kViewMenuTopic},
    TopicRange{32983, 32984, kViewMenuTopic}, TopicRange{59393, 59393, kViewMenuTopic},
    // Tools
    TopicRange{106, 106, kToolsMenuTopic},     TopicRange{32782, 32782, kToolsMenuTopic},
    TopicRange{32844, 32844, kToolsMenuTopic}, TopicRange{32851, 32851, kToolsMenuTopic},
    // Window
    TopicRange{32786, 32786, kWindowMenuTopic}, TopicRange{57650, 57650, kWindowMenuTopic},
    // Help
    TopicRange{57664, 57664, kHelpMenuTopic},  TopicRange{57667, 57667, kHelpMenuTopic},
    // Insert
    TopicRange{32799, 32799, kInsertMenuTopic}, TopicRange{32803, 32803, kInsertMenuTopic},
    TopicRange{32810, 32812, kInsertMenuTopic}, TopicRange{32822, 32826, kInsertMenuTopic},
    TopicRange{32828, 32828, kInsertMenuTopic}, TopicRange{32915, 32915, kInsertMenuTopic},
    TopicRange{32925, 32927, kInsertMenuTopic}, TopicRange{32935, 32936, kInsertMenuTopic},
    TopicRange{32939, 32940, kInsertMenuTopic}, TopicRange{32982, 32982, kInsertMenuTopic},
    TopicRange{33046, 33046, kInsertMenuTopic},
};
// clang-format on

}  // namespace

std::string_view HelpTopicForId(int id) {
    for (const TopicRange& range : kTopicRanges) {
        if (id >= range.first && id <= range.last) return range.topic;
    }
    return kHelpContentsTopic;
}

std::vector<std::string_view> MenuHelpTopics() {
    std::vector<std::string_view> topics{kHelpContentsTopic};
    for (const TopicRange& range : kTopicRanges) {
        if (std::find(topics.begin(), topics.end(), range.topic) == topics.end())
            topics.push_back(range.topic);
    }
    return topics;
}

}  // namespace shell

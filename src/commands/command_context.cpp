/*
 * Fills a CommandContext with the states a command's table entry names. find_needs walks the
 * entries in order and calls the finder in kNeedForms at each Need's index. Each finder is
 * find_into instantiated for one member pointer: it takes the state type from that member's
 * element_type and asks the call's shell for it. A missing required state fails with its field
 * name; a missing optional one leaves the member null.
 */
#include "commands/command_context.h"

#include <iterator>
#include <type_traits>

#include "capture/capture_state.h"
#include "commands/page_state.h"
#include "desktop/status_bar.h"
#include "desktop/updater.h"
#include "platform/drag.h"
#include "platform/pasteboard.h"
#include "platform/workspace.h"
#include "store/database.h"

namespace pastorium::commands {
namespace {

// Looks the slot's type up in the call's shell.
template <auto Slot>
bool find_into(CommandContext& context) {
    using State = typename std::remove_reference_t<decltype(context.*Slot)>::element_type;
    // A call with no app leaves every member null.
    context.*Slot = context.app ? context.app->template state<State>() : nullptr;
    return context.*Slot != nullptr;
}

struct NeedForm {
    const char* field;
    bool (*find)(CommandContext& context);
};

// In the order of Need.
constexpr NeedForm kNeedForms[] = {
    {"state", find_into<&CommandContext::state>},
    {"capture", find_into<&CommandContext::capture>},
    {"pasteboard", find_into<&CommandContext::pasteboard>},
    {"workspace", find_into<&CommandContext::workspace>},
    {"drag", find_into<&CommandContext::drag>},
    {"labels", find_into<&CommandContext::labels>},
    {"updater", find_into<&CommandContext::updater>},
    {"page", find_into<&CommandContext::page>},
};
// Adding a Need without a row fails to compile. Rows must stay in enum order, because they are
// indexed by the enum's value.
static_assert(std::size(kNeedForms) == static_cast<std::size_t>(Need::page) + 1);

}  // namespace

Result<void> find_needs(CommandContext& context, const Needs& needs) {
    for (const NeedEntry& entry : needs.entries()) {
        const NeedForm& form = kNeedForms[static_cast<std::size_t>(entry.need)];
        // The finder runs even for optional needs, so they are filled when registered. Entries
        // after the first missing required one are not looked up.
        if (form.find(context) || entry.optional) continue;
        return make_error("state not managed for field `" + std::string(form.field) + "` on command `" +
                          context.call.name + "`. You must call `.manage()` before using this command");
    }
    return success();
}

}  // namespace pastorium::commands

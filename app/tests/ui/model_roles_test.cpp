/*
 * Compares the role names of each listed model with a table written out by hand, and runs Qt's
 * model tester on a newly made instance. Each row of the table pairs a label and a factory with
 * the expected names, and one loop builds, checks and discards the models in turn. The comparison
 * ignores order and role numbers but is otherwise exact, so a role added to or removed from a
 * model needs the same change in its row here.
 */
#include "state/keyed_list_model.h"
#include "ui/accounts/account_connection_state.h"
#include "ui/accounts/accounts_screen.h"
#include "ui/accounts/add_account_wizard.h"
#include "ui/accounts/connect_form.h"
#include "ui/accounts/guide_sheet.h"
#include "ui/accounts/platform_picker.h"
#include "ui/accounts/sign_ins_screen.h"
#include "ui/accounts/tier_picker.h"
#include "ui/compose/account_grid_section.h"
#include "ui/compose/editor_card_model.h"
#include "ui/compose/media_tray.h"
#include "ui/compose/publish_progress_sheet.h"
#include "ui/compose/publishing_order_editor.h"
#include "ui/compose/schedule_sheet_state.h"
#include "ui/compose/target_picker.h"
#include "ui/compose/thread_part_editors.h"
#include "ui/handoff/handoff_sheet_state.h"
#include "ui/posts/post_models.h"
#include "ui/posts/queue_models.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelmora {
namespace {

// The role names the QML delegates bind to: a model may renumber its roles but never rename one.
TEST(KeyedListModels, OfferTheRoleNamesTheirDelegatesRead)
{
    struct Case {
        // Used only as the failure message, to tell which row did not match, as the loop is the
        // same for all of them.
        const char* model;
        // Makes the model under the parent it is given, which then owns it. The models are
        // different classes, so each is reached through a factory that returns their common base
        // pointer.
        std::function<KeyedListModel*(QObject*)> make;
        // May be listed in any order, since both sides are sorted before they are compared. Each
        // name must be spelled exactly, including its case.
        QByteArrayList roles;
    };
    // The outer lambda takes the model class as a template argument and returns the factory for
    // it. No function argument mentions M, so it cannot be deduced, and the rows have to spell out
    // make.operator()<Model>(). The explicit return type turns each new M into a KeyedListModel
    // pointer, which gives all the factories the one signature that Case stores.
    const auto make = []<typename M>() { return [](QObject* parent) -> KeyedListModel* { return new M(parent); }; };
    // A model that is not listed here is not checked by this test, so a new one needs its own row.
    // Some names recur across rows, such as "key", "label" and "accountId", but each row stands
    // alone: changing a name in one model affects only that model's row.
    const Case cases[] = {
        { "ConnectionLinesModel", make.operator()<ConnectionLinesModel>(),
            { "key", "label", "value", "withheld", "tone" } },
        { "TierAccountsModel", make.operator()<TierAccountsModel>(), { "accountId", "displayName" } },
        { "AccountSectionsModel", make.operator()<AccountSectionsModel>(),
            { "tier", "title", "description", "accounts" } },
        { "StepperModel", make.operator()<StepperModel>(),
            { "key", "text", "highlighted", "check", "number", "numberColor", "textColor" } },
        { "ConnectFieldModel", make.operator()<ConnectFieldModel>(),
            { "key", "kind", "label", "hint", "help", "hidden", "canReveal", "keyIcon", "monospace", "keyboard",
                "minLines", "maxLines", "choices", "initial", "checked", "error" } },
        { "GuideSectionModel", make.operator()<GuideSectionModel>(),
            { "title", "markdown", "open", "expanded", "sectionIndex", "first", "firstPanel" } },
        { "PlatformCardModel", make.operator()<PlatformCardModel>(),
            { "platformId", "name", "accountCount", "accountWords", "tiers", "accountHelp", "homepage" } },
        { "PlatformGroupModel", make.operator()<PlatformGroupModel>(), { "name", "title", "cards" } },
        { "FilterChipModel", make.operator()<FilterChipModel>(), { "filter", "label", "selected" } },
        { "SignInRowsModel", make.operator()<SignInRowsModel>(),
            { "accountId", "displayName", "identityLine", "avatarUrl", "platformId", "accountEnabled", "endLine",
                "endTone", "pills", "canReconnect", "reconnectFilled", "canRenew", "canCheck", "actionsShown", "busy",
                "sentence", "detailsLine" } },
        { "SignInGroupsModel", make.operator()<SignInGroupsModel>(), { "group", "title", "description", "rows" } },
        { "TierCardModel", make.operator()<TierCardModel>(),
            { "tier", "title", "description", "recommended", "facts" } },
        { "TierExplainerModel", make.operator()<TierExplainerModel>(), { "tier", "title", "description", "examples" } },
        { "AccountCellModel", make.operator()<AccountCellModel>(),
            { "accountId", "platformId", "displayName", "avatarUrl", "accountPicture", "label", "handle", "skipReason",
                "tile", "tappable", "selected", "posting", "tooltip", "semanticLabel", "centred", "faceSize", "dimmed",
                "tierIcon", "tierInk", "stateIcon", "stateInk", "nameShown", "nameInk", "struck", "handleInk",
                "reasonShown", "cellX", "cellY", "cellWidth", "cellHeight" } },
        { "AccountSummaryPartModel", make.operator()<AccountSummaryPartModel>(),
            { "partKey", "kind", "text", "platformId", "displayName", "avatarUrl", "accountPicture", "faceSize",
                "dimmed", "tierIcon", "tierInk", "blockSign", "count" } },
        { "ToolbarButtonModel", make.operator()<ToolbarButtonModel>(),
            { "key", "icon", "tooltip", "active", "badge", "action" } },
        { "MediaTrayModel", make.operator()<MediaTrayModel>(),
            { "mediaId", "view", "tooltip", "caption", "removeLabel", "removeKey", "altButton", "hasAlt", "altTooltip",
                "tagChip", "hasTags", "tagTooltip", "partChip", "partCount", "partLabel", "paragraphChip",
                "paragraphTooltip", "paragraphKey", "missing", "accessibleName" } },
        { "SheetRowModel", make.operator()<SheetRowModel>(),
            { "accountId", "name", "removed", "platformId", "displayName", "avatarUrl", "live", "progressText",
                "progressPercent", "progressFraction", "progressBusy", "waiting", "spinner", "line", "lineDanger",
                "openUrl", "statusLabel", "statusTone", "statusIcon" } },
        { "PublishingOrderRowModel", make.operator()<PublishingOrderRowModel>(),
            { "accountId", "rowKey", "platformId", "networkName", "displayName", "secondLine", "avatarUrl", "picture",
                "enabled", "tierIcon", "inPost", "rowIndex", "number", "canMoveUp", "canMoveDown", "accessibleName" } },
        { "ScheduleSheetRowModel", make.operator()<ScheduleSheetRowModel>(),
            { "accountId", "platformId", "displayName", "avatarUrl", "label", "handle", "timeLabel", "inPast",
                "finished", "randomTimeLabel", "anotherTimeTip" } },
        { "RandomPresetModel", make.operator()<RandomPresetModel>(), { "key", "label", "selected" } },
        { "ScheduleQuickPickModel", make.operator()<ScheduleQuickPickModel>(), { "label", "when", "ms", "selected" } },
        { "ScheduleNoteModel", make.operator()<ScheduleNoteModel>(), { "key", "kind", "tone", "icon", "text" } },
        { "TargetChipModel", make.operator()<TargetChipModel>(),
            { "accountId", "platformId", "displayName", "avatarUrl", "label", "selected", "enabled", "artSite",
                "tierIcon", "tierTone", "tooltip", "accessibleName", "hasReason" } },
        { "ThreadPartModel", make.operator()<ThreadPartModel>(),
            { "fieldKey", "part", "label", "fieldText", "used", "limit", "budgetParts", "canMoveDown", "mediaButton",
                "mediaBadge", "thumbs", "addMediaTooltip", "moveUpTooltip", "moveDownTooltip", "removeTooltip",
                "addMediaKey", "moveUpKey", "moveDownKey", "removeKey", "fieldName" } },
        { "HandoffSnippetModel", make.operator()<HandoffSnippetModel>(),
            { "label", "text", "copied", "buttonLabel", "position" } },
        { "HandoffMediaModel", make.operator()<HandoffMediaModel>(),
            { "attachmentId", "view", "copyable", "tooltip", "copied" } },
        { "HandoffStepModel", make.operator()<HandoffStepModel>(), { "number", "text" } },
        { "HandoffActionModel", make.operator()<HandoffActionModel>(), { "key", "label", "main", "icon" } },
        { "HandoffPasteModel", make.operator()<HandoffPasteModel>(), { "key", "label" } },
        { "ActivityPostsModel", make.operator()<ActivityPostsModel>(), { "postId", "card", "footerView" } },
        { "NetworkRowsModel", make.operator()<NetworkRowsModel>(), { "accountId", "row" } },
        { "QueueListModel", make.operator()<QueueListModel>(),
            { "key", "section", "draftLine", "postId", "card", "clock", "dueSoon", "soon", "last", "risks", "draftIds",
                "drafts" } },
        { "QueueWeekModel", make.operator()<QueueWeekModel>(),
            { "day", "weekday", "dayNumber", "count", "dots", "today", "selected", "tooltip" } },
        { "QueueDraftsModel", make.operator()<QueueDraftsModel>(), { "postId", "card" } },
    };
    // The models share nothing between passes. A mismatch is reported with EXPECT, so the loop
    // goes on and one run lists every row that differs.
    for (const Case& c : cases) {
        // Owns the model made below and deletes it at the end of the pass. It is declared before
        // the tester, so the tester is destroyed first and never outlives the model it watches.
        QObject parent;
        // The model is left as constructed, with no rows put into it by the test. Its role names
        // must therefore be complete from the start and not depend on data arriving.
        KeyedListModel* model = c.make(&parent);
        // The tester checks the model as soon as it is attached and again on the model's signals.
        // Fatal mode ends the whole test program on a broken model rule, where the milder modes
        // would log it or record a test failure. Since no rows are added here, this covers the
        // state after construction and not later inserts, moves or removals.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // roleNames() is a hash from role number to name. Only the names are taken, so renumbering
        // goes unnoticed, while a name given to two roles appears twice and makes the list too
        // long to match.
        QByteArrayList names = model->roleNames().values();
        // A hash returns its values in no dependable order, so without sorting the comparison
        // could fail on a correct model. A model giving "label", "key" and a row listing "key",
        // "label" both end up as "key", "label".
        std::sort(names.begin(), names.end());
        // Sorting works in place and the table is const, so a copy is sorted.
        QByteArrayList expected = c.roles;
        std::sort(expected.begin(), expected.end());
        // Both directions count. For the row with "key" and "label", a model offering only "key"
        // fails, and so does one offering "key", "label" and "icon".
        EXPECT_EQ(names, expected) << c.model;
    }
}

} // namespace
} // namespace pelmora

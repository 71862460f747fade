#include "connect_form.h"

#include "adapters/adapter_registry.h"
#include "adapters/platform_adapter.h"
#include "adapters/reconnect_input.h"
#include "state/account_store.h"
#include "state/accounts/account_operations.h"
#include "state/desktop/desktop_actions.h"
#include "ui/shell/shell_prompt.h"
#include "util/enum_names.h"
#include "widgets/system_desktop.h"
#include "widgets/toast_host.h"

#include <QUrl>

namespace pelmora {

namespace {

const QString requiredSuffix = QStringLiteral(" is required");

bool isTextKind(FieldKind kind)
{
    return kind != FieldKind::select && kind != FieldKind::boolean;
}

// Keys and passwords may carry meaningful spaces at either end; only their emptiness is judged trimmed.
bool keepsSpaces(const ConnectField& field)
{
    return field.kind == FieldKind::password || field.secret;
}

QString keyboardOf(FieldKind kind)
{
    switch (kind) {
    case FieldKind::url:
        return QStringLiteral("url");
    case FieldKind::number:
        return QStringLiteral("number");
    case FieldKind::multiline:
        return QStringLiteral("multiline");
    default:
        return QStringLiteral("text");
    }
}

// Holds the adapter and its context until the connect has ended, also when the form stopped waiting for it.
QCoro::Task<ConnectResult> connectHolding(
    std::shared_ptr<PlatformAdapter> adapter, PlatformTier tier, ConnectInput input, AdapterContextPtr context)
{
    co_return co_await adapter->connect(tier, std::move(input), *context);
}

const QString cancelledMessage = QStringLiteral("Sign-in was cancelled");

} // namespace

QString connectFieldLabel(const ConnectField& field)
{
    if (field.required || field.label.toLower().contains(QStringLiteral("optional")))
        return field.label;
    return field.label + QStringLiteral(" (optional)");
}

bool isTokenField(const ConnectField& field)
{
    return field.secret && field.key.toLower().contains(QStringLiteral("token"));
}

bool canHideField(const ConnectField& field)
{
    return (field.kind == FieldKind::password || field.secret) && field.kind != FieldKind::multiline;
}

std::optional<QString> checkConnectField(const ConnectField& field, const QString& value)
{
    const QString trimmed = value.trimmed();
    if (field.kind == FieldKind::boolean)
        return std::nullopt;
    if (field.required && trimmed.isEmpty())
        return field.label + requiredSuffix;
    if (field.kind == FieldKind::url && !trimmed.isEmpty()) {
        const QString withScheme
            = trimmed.contains(QStringLiteral("://")) ? trimmed : QStringLiteral("https://") + trimmed;
        const QUrl address(withScheme, QUrl::StrictMode);
        if (!address.isValid() || address.host().isEmpty())
            return QStringLiteral("That does not look like a web address");
    }
    return std::nullopt;
}

QStringList changeableFields(const std::optional<ConnectSpec>& spec, PlatformTier tier, const QStringList& named)
{
    QStringList keys;
    if (tier == PlatformTier::handoff || !spec || spec->tier != tier || spec->usesBrowser)
        return keys;
    for (const ConnectField& field : spec->fields) {
        if (named.contains(field.key) && !field.secret && field.kind != FieldKind::password)
            keys.append(field.key);
    }
    return keys;
}

bool canEditConnection(const PlatformAdapter& adapter, const ConnectedAccount& account)
{
    return !changeableFields(
        adapter.specFor(account.tier), account.tier, editableConnectFields(account.platformId, account.tier))
                .isEmpty();
}

ConnectedAccount withEditedSettings(const ConnectedAccount& stored, const ConnectedAccount& connected)
{
    Json config = stored.config.is_object() ? stored.config : Json::object();
    if (connected.config.is_object()) {
        for (auto it = connected.config.begin(); it != connected.config.end(); ++it)
            config[it.key()] = it.value();
    }
    ConnectedAccountChanges changes;
    changes.config = config;
    return stored.copyWith(changes);
}

ConnectFormSeams applicationConnectSeams()
{
    return ConnectFormSeams { systemDesktop() };
}

namespace {

QList<ConnectedAccount> accountsOf(const QPointer<AccountStore>& store)
{
    return store ? store->accounts() : QList<ConnectedAccount> {};
}

} // namespace

ConnectFormController::ConnectFormController(QObject* parent)
    : ConnectFormController(applicationConnectSeams(), parent)
{ }

void ConnectFormController::setAccounts(AccountStore* accounts)
{
    if (accounts == m_accounts)
        return;
    m_accounts = accounts;
    Q_EMIT accountsChanged();
    if (editing() && m_platformId.isEmpty())
        adoptEditedAccount();
}

void ConnectFormController::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    Q_EMIT operationsChanged();
    // A network named before the operations arrived has its form now; a form built keeps what was typed.
    if (!m_platformId.isEmpty() && !m_spec)
        rebuildSpec();
}

ConnectFormController::ConnectFormController(ConnectFormSeams seams, QObject* parent)
    : QObject(parent)
    , m_seams(std::move(seams))
{ }

ConnectFormController::~ConnectFormController() = default;

void ConnectFormController::setPlatformId(const QString& id)
{
    // The account being changed names its network.
    if (editing() || id == m_platformId)
        return;
    m_platformId = id;
    rebuildSpec();
}

QString ConnectFormController::tier() const
{
    return enumName(m_tier);
}

void ConnectFormController::setTier(const QString& tier)
{
    const PlatformTier next = enumFromName<PlatformTier>(tier).value_or(PlatformTier::openApi);
    if (editing() || next == m_tier)
        return;
    m_tier = next;
    rebuildSpec();
}

void ConnectFormController::setEditingId(const QString& id)
{
    if (id == m_editingId)
        return;
    m_editingId = id;
    adoptEditedAccount();
    Q_EMIT specChanged();
}

std::optional<ConnectedAccount> ConnectFormController::editedAccount() const
{
    if (!editing() || !m_accounts)
        return std::nullopt;
    return accountById(accountsOf(m_accounts), m_editingId);
}

void ConnectFormController::adoptEditedAccount()
{
    const std::optional<ConnectedAccount> account = editedAccount();
    if (!account)
        return;
    m_platformId = account->platformId;
    m_tier = account->tier;
    rebuildSpec();
}

bool ConnectFormController::shows(const ConnectField& field) const
{
    return !editing() || m_editable.contains(field.key);
}

void ConnectFormController::setContext(QQuickItem* context)
{
    if (context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

std::shared_ptr<PlatformAdapter> ConnectFormController::adapter() const
{
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
    const std::shared_ptr<AdapterRegistry> registry = operations ? operations->registry() : nullptr;
    if (!registry || m_platformId.isEmpty())
        return nullptr;
    return registry->byId(m_platformId);
}

void ConnectFormController::rebuildSpec()
{
    // Another network or tier starts a fresh form.
    m_texts.clear();
    m_selects.clear();
    m_switches.clear();
    m_revealed.clear();
    m_fieldErrors.clear();
    m_checkErrors.clear();
    m_formError.clear();
    m_status.clear();
    m_redirectShown = false;
    m_editable.clear();
    const std::shared_ptr<PlatformAdapter> found = adapter();
    m_spec = found ? found->specFor(m_tier) : std::nullopt;
    const std::optional<ConnectedAccount> edited = editedAccount();
    // Only settings that are not keys: those stay as stored and are never shown.
    if (edited)
        m_editable = changeableFields(m_spec, m_tier, editableConnectFields(m_platformId, m_tier));
    if (m_spec) {
        for (const ConnectField& field : m_spec->fields) {
            if (field.kind == FieldKind::boolean) {
                m_switches.insert(field.key, field.defaultValue == QStringLiteral("true"));
            } else if (field.kind == FieldKind::select) {
                std::optional<QString> value = field.defaultValue;
                if (!value && field.choices && !field.choices->isEmpty())
                    value = field.choices->first();
                m_selects.insert(field.key, value);
            } else {
                m_texts.insert(field.key, field.defaultValue.value_or(QString()));
            }
        }
        // The settings as the account stored them; the keys are not read for the form.
        const ConnectInput stored = edited && found
            ? storedConnectAnswers(*m_spec, *edited, SecretMap {}, found->reconnectFieldSources())
            : ConnectInput {};
        for (const ConnectField& field : m_spec->fields) {
            if (!m_editable.contains(field.key) || !stored.contains(field.key))
                continue;
            const QString value = stored.value(field.key);
            if (field.kind == FieldKind::boolean)
                m_switches.insert(field.key, value == QStringLiteral("true"));
            else if (field.kind == FieldKind::select) {
                if (field.choices && field.choices->contains(value))
                    m_selects.insert(field.key, value);
            } else
                m_texts.insert(field.key, value);
        }
    }
    m_tokenSeen = tokenPasted();
    rebuildRows();
    Q_EMIT specChanged();
    Q_EMIT changed();
}

void ConnectFormController::rebuildRows()
{
    QList<ConnectFieldRow> rows;
    if (m_spec) {
        for (const ConnectField& field : m_spec->fields) {
            if (!shows(field))
                continue;
            ConnectFieldRow row;
            row.key = field.key;
            row.kind = enumName(field.kind);
            row.help = field.help.value_or(QString());
            row.error = m_checkErrors.value(field.key, m_fieldErrors.value(field.key));
            if (field.kind == FieldKind::select) {
                row.label = field.label;
                row.choices = field.choices.value_or(QStringList());
                row.initial = m_selects.value(field.key).value_or(QString());
            } else if (field.kind == FieldKind::boolean) {
                row.label = field.label;
                row.checked = m_switches.value(field.key, false);
            } else {
                row.label = connectFieldLabel(field);
                row.hint = field.placeholder.value_or(QString());
                row.canReveal = canHideField(field);
                row.hidden = row.canReveal && !m_revealed.contains(field.key);
                row.keyIcon = field.secret;
                row.monospace = field.kind == FieldKind::password || field.secret;
                row.keyboard = keyboardOf(field.kind);
                row.minLines = field.kind == FieldKind::multiline ? 3 : 1;
                row.maxLines = field.kind == FieldKind::multiline ? 6 : 1;
                row.initial = m_texts.value(field.key);
            }
            rows.append(row);
        }
    }
    m_fields.take(rows);
}

QString ConnectFormController::heading() const
{
    return (editing() ? QStringLiteral("Edit ") : QStringLiteral("Connect ")) + networkName();
}

QString ConnectFormController::networkName() const
{
    const std::shared_ptr<PlatformAdapter> found = adapter();
    return found ? found->descriptor().name : QString();
}

QString ConnectFormController::homePage() const
{
    const std::shared_ptr<PlatformAdapter> found = adapter();
    return found ? found->descriptor().homepage : QString();
}

QString ConnectFormController::intro() const
{
    if (editing()) {
        const std::optional<ConnectedAccount> account = editedAccount();
        if (!account)
            return QStringLiteral("This account is no longer in PELMORA.");
        if (m_editable.isEmpty())
            return QStringLiteral("The settings of this account cannot be changed here.");
        return QStringLiteral("The settings of **") + account->handle.value_or(account->displayName)
            + QStringLiteral("**. Its keys stay as they are, and its posts keep pointing to it.");
    }
    if (!m_spec || !m_spec->intro)
        return {};
    const QString text = m_spec->intro->trimmed();
    return text;
}

bool ConnectFormController::tokenPasted() const
{
    if (!m_spec)
        return false;
    for (const ConnectField& field : m_spec->fields) {
        if (isTokenField(field) && isTextKind(field.kind) && !m_texts.value(field.key).trimmed().isEmpty())
            return true;
    }
    return false;
}

bool ConnectFormController::usesBrowser() const
{
    return !editing() && m_spec && m_spec->usesBrowser && !tokenPasted();
}

QString ConnectFormController::actionLabel() const
{
    if (editing())
        return QStringLiteral("Save changes");
    if (usesBrowser())
        return QStringLiteral("Sign in with ") + networkName();
    if (m_tier == PlatformTier::handoff)
        return QStringLiteral("Add ") + networkName();
    return QStringLiteral("Connect");
}

QString ConnectFormController::actionIcon() const
{
    if (editing())
        return QStringLiteral("check");
    return usesBrowser() ? QStringLiteral("open_in_new") : QStringLiteral("link");
}

QString ConnectFormController::redirectUri() const
{
    if (!usesBrowser())
        return {};
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
    if (!operations)
        return {};
    return operations->redirectUri(*m_spec).toString();
}

QString ConnectFormController::redirectMode() const
{
    if (redirectUri().isEmpty())
        return QStringLiteral("none");
    bool hasTokenField = false;
    for (const ConnectField& field : m_spec->fields)
        hasTokenField = hasTokenField || isTokenField(field);
    return !m_redirectShown && hasTokenField ? QStringLiteral("button") : QStringLiteral("block");
}

QString ConnectFormController::redirectNote() const
{
    if (m_spec && m_spec->redirectNote)
        return *m_spec->redirectNote;
    return QStringLiteral(
        "If you create your own developer app, register exactly this address as its redirect (callback) URL.");
}

QString ConnectFormController::planNote() const
{
    const std::shared_ptr<PlatformAdapter> found = adapter();
    if (!found)
        return {};
    const std::optional<SubscriptionPlans> plans = found->subscriptionPlansFor(m_tier);
    if (!plans || !plans->detectedBy)
        return {};
    return plans->help;
}

void ConnectFormController::setText(const QString& key, const QString& text)
{
    if (!m_texts.contains(key) || m_texts.value(key) == text)
        return;
    m_texts.insert(key, text);
    // Pasting a token turns a browser sign-in into a token check at once; clearing it turns it back.
    const bool pasted = tokenPasted();
    if (pasted != m_tokenSeen) {
        m_tokenSeen = pasted;
        Q_EMIT changed();
    }
    edited(key);
}

void ConnectFormController::setSelect(const QString& key, const QString& value)
{
    if (!m_selects.contains(key))
        return;
    m_selects.insert(key, value);
    rebuildRows();
    edited(key);
}

void ConnectFormController::setSwitch(const QString& key, bool value)
{
    if (!m_switches.contains(key))
        return;
    m_switches.insert(key, value);
    rebuildRows();
    edited(key);
}

void ConnectFormController::toggleReveal(const QString& key)
{
    if (m_revealed.contains(key))
        m_revealed.remove(key);
    else
        m_revealed.insert(key);
    rebuildRows();
}

void ConnectFormController::showRedirect()
{
    if (m_redirectShown)
        return;
    m_redirectShown = true;
    Q_EMIT changed();
}

void ConnectFormController::copyRedirect()
{
    const QString address = redirectUri();
    if (address.isEmpty())
        return;
    copy(address);
    toast(QStringLiteral("Redirect URI copied"), QStringLiteral("check"));
}

void ConnectFormController::copyFormError()
{
    if (!m_formError.isEmpty())
        copy(m_formError);
}

void ConnectFormController::edited(const QString& key)
{
    if (m_formError.isEmpty() && !m_fieldErrors.contains(key))
        return;
    m_formError.clear();
    m_fieldErrors.remove(key);
    rebuildRows();
    Q_EMIT changed();
}

bool ConnectFormController::validate()
{
    m_checkErrors.clear();
    if (!m_spec)
        return false;
    for (const ConnectField& field : m_spec->fields) {
        if (!shows(field))
            continue;
        std::optional<QString> problem;
        if (field.kind == FieldKind::select) {
            if (field.required && !m_selects.value(field.key))
                problem = field.label + requiredSuffix;
        } else if (isTextKind(field.kind)) {
            problem = checkConnectField(field, m_texts.value(field.key));
        }
        if (problem)
            m_checkErrors.insert(field.key, *problem);
    }
    return m_checkErrors.isEmpty();
}

ConnectInput ConnectFormController::values() const
{
    ConnectInput input;
    if (!m_spec)
        return input;
    for (const ConnectField& field : m_spec->fields) {
        if (!isTextKind(field.kind))
            continue;
        const QString text = m_texts.value(field.key);
        const QString trimmed = text.trimmed();
        input.insert(field.key, trimmed.isEmpty() || !keepsSpaces(field) ? trimmed : text);
    }
    for (auto it = m_selects.cbegin(); it != m_selects.cend(); ++it) {
        if (it.value())
            input.insert(it.key(), *it.value());
    }
    for (auto it = m_switches.cbegin(); it != m_switches.cend(); ++it)
        input.insert(it.key(), it.value() ? QStringLiteral("true") : QStringLiteral("false"));
    return input;
}

void ConnectFormController::toast(const QString& message, const QString& icon)
{
    Q_EMIT toasted(message, icon);
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

void ConnectFormController::copy(const QString& text)
{
    if (m_seams.desktop)
        m_seams.desktop->copyText(text);
}

QCoro::QmlTask ConnectFormController::connectAccount()
{
    return connectTask();
}

namespace {

// An account that already stands for this one: same network and tier, same id or same handle.
std::optional<ConnectedAccount> matchingAccount(const QList<ConnectedAccount>& known, const ConnectedAccount& account)
{
    for (const ConnectedAccount& other : known) {
        if (other.platformId != account.platformId || other.tier != account.tier)
            continue;
        if (other.id == account.id || (other.handle && account.handle && *other.handle == *account.handle))
            return other;
    }
    return std::nullopt;
}

} // namespace

void ConnectFormController::showFailure(const ConnectFailureView& view)
{
    switch (view.place) {
    case ConnectFailureView::Place::field:
        // A field the form does not show (a stored key of an account being changed) cannot carry it.
        if (!editing() || m_editable.contains(view.field))
            m_fieldErrors.insert(view.field, view.message);
        else
            m_formError = view.message;
        break;
    case ConnectFailureView::Place::form:
        m_formError = view.message;
        break;
    case ConnectFailureView::Place::toast:
        toast(view.message, QStringLiteral("info"));
        break;
    }
    rebuildRows();
}

QCoro::Task<ConnectFormController::KeepAnswer> ConnectFormController::askToKeep(
    QPointer<ConnectFormController> self, ConnectResult result, std::optional<ConnectedAccount> match)
{
    KeepAnswer answer;
    const ConnectedAccount& account = result.account;
    if (match && match->id != account.id && self) {
        const QString who = account.handle.value_or(account.displayName);
        const QString message = who
            + QStringLiteral(" is already connected. Replace its sign-in with this one? Your posts keep "
                             "pointing to it.");
        auto asking = self->m_prompts.confirm({ .title = QStringLiteral("Replace the existing account?"),
            .message = message,
            .confirmLabel = QStringLiteral("Replace") });
        const bool replace = co_await std::move(asking);
        if (replace)
            answer.replacesId = match->id;
        else
            answer.declined = true;
    }
    // A doubt the connect found keeps the account only when the person chooses so; a form no longer
    // shown cannot ask, and keeps nothing.
    if (!answer.declined && result.doubt) {
        bool keep = false;
        if (self) {
            auto asking = self->m_prompts.confirm({ .title = result.doubt->title,
                .message = result.doubt->question,
                .confirmLabel = result.doubt->keepLabel });
            keep = co_await std::move(asking);
        }
        if (!keep) {
            answer.declined = true;
            answer.doubtDeclined = result.doubt->declined;
        }
    }
    co_return answer;
}

std::function<void(const QString&)> ConnectFormController::statusReporter(const CancellationSignalPtr& cancellation)
{
    QPointer<ConnectFormController> self(this);
    return [self, cancellation](const QString& message) {
        if (self && !cancellation->isCancelled()) {
            self->m_status = message;
            Q_EMIT self->changed();
        }
    };
}

QCoro::Task<void> ConnectFormController::connectTask()
{
    if (editing()) {
        auto saving = saveTask();
        co_await std::move(saving);
        co_return;
    }
    if (m_busy || !m_spec)
        co_return;
    QPointer<ConnectFormController> self(this);
    m_fieldErrors.clear();
    m_formError.clear();
    const bool passed = validate();
    rebuildRows();
    if (!passed) {
        Q_EMIT changed();
        co_return;
    }
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
    const std::shared_ptr<PlatformAdapter> adapter = this->adapter();
    if (!operations || !adapter)
        co_return;
    m_busy = true;
    m_storing = false;
    const auto cancellation = std::make_shared<CancellationSignal>();
    m_cancellation = cancellation;
    // The desktop's browser cannot tell the application that its page was closed.
    m_waitsForBrowser = usesBrowser();
    m_status
        = usesBrowser() ? QStringLiteral("Waiting for you to approve in the browser…") : QStringLiteral("Checking…");
    Q_EMIT changed();

    const ConnectSpec spec = *m_spec;
    const PlatformTier tier = m_tier;
    const ConnectInput input = values();
    const QPointer<AccountStore> accounts = m_accounts;
    std::exception_ptr failure;
    std::optional<ConnectedAccount> stored;
    try {
        AdapterContextPtr context = operations->connectContext(statusReporter(cancellation), cancellation);
        // Cancelling ends the wait at once, whatever the adapter is waiting for; its requests are aborted.
        auto connecting = context->untilCancelled(connectHolding(adapter, tier, input, context));
        ConnectResult result = co_await std::move(connecting);

        ConnectedAccount account = result.account;
        const std::optional<ConnectedAccount> match = matchingAccount(accountsOf(accounts), account);
        auto asking = askToKeep(self, result, match);
        const KeepAnswer answer = co_await std::move(asking);
        if (answer.replacesId)
            account.id = *answer.replacesId;
        const bool declined = answer.declined;
        const std::optional<QString> doubtDeclined = answer.doubtDeclined;
        cancellation->throwIfCancelled();
        if (doubtDeclined) // shown as a refusal of the connect would be
            throw ConnectException(*doubtDeclined, result.doubt->field);
        if (!declined) {
            if (self) {
                self->m_storing = true;
                Q_EMIT self->changed();
            }
            auto storing = operations->keepConnected(account, result.secrets);
            stored = co_await std::move(storing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (stored)
        Q_EMIT connected(stored->id);
    if (!self)
        co_return;
    if (failure && cancellation->isCancelled()) {
        // The person gave up: no error, the form as it was.
        toast(cancelledMessage, QStringLiteral("info"));
    } else if (failure) {
        showFailure(connectFailureView(failure, spec));
    }
    m_busy = false;
    m_waitsForBrowser = false;
    m_storing = false;
    m_cancellation.reset();
    m_status.clear();
    Q_EMIT changed();
}

QCoro::Task<void> ConnectFormController::saveTask()
{
    if (m_busy || !m_spec || !editing())
        co_return;
    QPointer<ConnectFormController> self(this);
    m_fieldErrors.clear();
    m_formError.clear();
    const bool passed = validate();
    const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
    const std::shared_ptr<PlatformAdapter> adapter = this->adapter();
    const std::optional<ConnectedAccount> before = editedAccount();
    if (passed && (!before || !operations || !adapter || m_editable.isEmpty()))
        m_formError = before ? QStringLiteral("The settings of this account cannot be changed here.")
                             : QStringLiteral("This account is no longer in PELMORA.");
    rebuildRows();
    if (!passed || !m_formError.isEmpty()) {
        Q_EMIT changed();
        co_return;
    }
    m_busy = true;
    m_storing = false;
    const auto cancellation = std::make_shared<CancellationSignal>();
    m_cancellation = cancellation;
    m_status = QStringLiteral("Checking…");
    Q_EMIT changed();

    const ConnectSpec spec = *m_spec;
    const PlatformTier tier = m_tier;
    const QString id = m_editingId;
    const QString network = networkName();
    const QStringList editable = m_editable;
    const ConnectInput typed = values();
    const QPointer<AccountStore> accounts = m_accounts;
    // A form given no list keeps the account as it was; one whose list went finds it gone.
    const bool listed = !accounts.isNull();
    std::exception_ptr failure;
    std::optional<ConnectedAccount> savedAccount;
    try {
        SecretMap keys;
        try {
            auto reading = operations->keysOf(id);
            keys = co_await std::move(reading);
        } catch (...) {
            throw ConnectException(QStringLiteral(
                "Could not read this account's keys on this device. Unlock the keychain and try again."));
        }
        // Every answer but the changed ones as the account stored them, its keys among them.
        ConnectInput input = storedConnectAnswers(spec, *before, keys, adapter->reconnectFieldSources());
        for (const QString& key : editable) {
            if (typed.contains(key))
                input.insert(key, typed.value(key));
            else
                input.remove(key);
        }
        for (const ConnectField& field : spec.fields) {
            if (field.required && (field.secret || field.kind == FieldKind::password)
                && input.value(field.key).trimmed().isEmpty())
                throw ConnectException(QStringLiteral("The keys of this account are not on this device, so its "
                                                      "settings cannot be checked. Nothing was changed."));
        }
        AdapterContextPtr context = operations->connectContext(statusReporter(cancellation), cancellation);
        auto connecting = context->untilCancelled(connectHolding(adapter, tier, input, context));
        ConnectResult result = co_await std::move(connecting);
        if (result.account.id != id)
            throw ConnectException(QStringLiteral("These settings belong to another ") + network
                + QStringLiteral(" account. Nothing was changed."));
        auto asking = askToKeep(self, result, std::nullopt);
        const KeepAnswer answer = co_await std::move(asking);
        cancellation->throwIfCancelled();
        if (answer.doubtDeclined)
            throw ConnectException(*answer.doubtDeclined, result.doubt->field);
        if (!answer.declined) {
            // As the list holds it now: a switch turned while the settings were checked stays turned.
            const std::optional<ConnectedAccount> latest
                = listed ? accountById(accountsOf(accounts), id) : std::optional<ConnectedAccount>(before);
            if (!latest)
                throw ConnectException(QStringLiteral("This account is no longer in PELMORA."));
            if (self) {
                self->m_storing = true;
                Q_EMIT self->changed();
            }
            const ConnectedAccount updated = withEditedSettings(*latest, result.account);
            auto storing = operations->save(updated);
            co_await std::move(storing);
            savedAccount = updated;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (savedAccount) {
        toast(network + QStringLiteral(" settings saved"), QStringLiteral("check"));
        Q_EMIT saved(id);
    }
    if (!self)
        co_return;
    if (failure && cancellation->isCancelled())
        toast(cancelledMessage, QStringLiteral("info"));
    else if (failure)
        showFailure(connectFailureView(failure, spec));
    m_busy = false;
    m_storing = false;
    m_cancellation.reset();
    m_status.clear();
    Q_EMIT changed();
}

void ConnectFormController::cancelSignIn()
{
    if (!canCancel())
        return;
    if (m_waitsForBrowser) {
        const std::shared_ptr<AccountOperations> operations = AccountOperations::held(m_operations);
        if (operations)
            operations->cancelBrowserSignIn();
    }
    // Held here: the connection may end within the call and let go of its own.
    const CancellationSignalPtr signal = m_cancellation;
    signal->cancel();
}

} // namespace pelmora

#include "moc_connect_form.cpp"

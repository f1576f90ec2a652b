// Studio service and identity. This part: who is signed in, published to the rest of the page as
// `studioIdentity` and `studioRole` with the `rovov-user` event, the identity block in the side bar,
// and the report of session activity for studio accounts.

// The signed-in user record once GET /api/me has answered (null while unknown, when the request
// failed, or when the server named nobody). The page asks once; every part reads this one record.
var studioUser = null;
// The page's one read of GET /api/me: resolves with `studioUser` once it has been published, or
// rejects with the read's failure (the identity block has shown it).
var studioUserLoaded;

(function identityAndSession() {
  const activityIntervalMs = 60000;
  let lastActivityReport = null;

  const isRecord = (value) => Boolean(value) && typeof value === "object" && !Array.isArray(value);
  const isFilledRecord = (value) => isRecord(value) && Object.keys(value).length > 0;
  const hasValue = (value) => value !== undefined && value !== null && value !== "";

  // The user record: the answer's `user` when it has one, else the answer itself when it describes
  // a user. An answer that names nobody (no user, or `user` null beside the other members) has none.
  function userRecordOf(answer) {
    if (!isRecord(answer)) return null;
    if (isFilledRecord(answer.user)) return answer.user;
    const describesUser = ["id", "name", "role"].some((key) => hasValue(answer[key]));
    return describesUser ? answer : null;
  }

  function switchChoicesOf(answer, user) {
    if (isRecord(answer) && Array.isArray(answer.users)) return answer.users.filter(hasValue).map(String);
    return user && hasValue(user.name) ? [String(user.name)] : [];
  }

  // The sign-in settings are the answer's `studio`, else the user's, else none; team sign-in is on
  // only when they say `enabled`. A bare `true` marks a studio account, not the sign-in mode.
  function teamSignInOf(answer, user) {
    const present = (value) => value !== undefined && value !== null;
    const settings = isRecord(answer) && present(answer.studio) ? answer.studio : user && present(user.studio) ? user.studio : {};
    return isRecord(settings) && settings.enabled === true;
  }

  function publish(user) {
    studioUser = user;
    window.studioIdentity = user ? user.id : undefined;
    window.studioRole = user ? user.role : undefined;
    const adminEntry = document.getElementById("open-admin-console");
    if (adminEntry) adminEntry.hidden = !roleIsOneOf(user ? user.role : undefined, "admin");
    window.dispatchEvent(new Event("rovov-user"));
    // The catalogue may have answered first: draw its cards and selection controls for this role.
    // A failure there is reported; the identity is known all the same.
    if (!data) return;
    try {
      renderGrid();
      renderSelection();
    } catch (failure) {
      toast((failure && failure.message) || String(failure), true);
    }
  }

  function identityLine(user) {
    const line = document.createElement("div");
    line.className = "studio-user-identity";
    if (!user) line.textContent = "No user";
    else line.textContent = hasValue(user.role) ? `${user.name ?? ""} · ${user.role}` : String(user.name ?? "");
    return line;
  }

  function userSwitcher(user, choices) {
    const current = user && hasValue(user.name) ? String(user.name) : "";
    const label = document.createElement("label");
    label.className = "studio-user-switch";
    label.append("Signed in as ");
    const select = document.createElement("select");
    select.setAttribute("aria-label", "Switch user");
    for (const name of choices) {
      const option = document.createElement("option");
      option.value = name;
      option.textContent = name;
      select.append(option);
    }
    select.value = current;
    select.addEventListener("change", async () => {
      const chosen = select.value;
      if (!chosen || chosen === current) return;
      select.disabled = true;
      try {
        await api("/api/me", { name: chosen });
        location.reload();
      } catch (failure) {
        select.disabled = false;
        select.value = current;
        toast((failure && failure.message) || "Could not switch user.", true);
      }
    });
    label.append(select);
    return label;
  }

  function signOutButton() {
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Sign out";
    button.addEventListener("click", async () => {
      try {
        await api("/api/logout", {});
      } catch {
        return; // the session may still be valid: stay on the page
      }
      location.assign("/login");
    });
    return button;
  }

  function showIdentity(user, choices, team) {
    const block = document.getElementById("studio-user");
    if (!block) return;
    block.replaceChildren(identityLine(user));
    if (!team && choices.length > 1) block.append(userSwitcher(user, choices));
    if (team) {
      block.append(signOutButton());
      const chip = document.querySelector(".workspace-tag");
      if (chip) chip.textContent = "STUDIO";
    }
  }

  async function loadSignedInUser() {
    let answer;
    try {
      answer = await api("/api/me");
    } catch (failure) {
      const block = document.getElementById("studio-user");
      if (block) block.textContent = (failure && failure.message) || "";
      throw failure;
    }
    const user = userRecordOf(answer);
    // The identity block comes first: whatever publishing sets off, the user keeps the identity
    // line, the switcher and Sign out.
    showIdentity(user, switchChoicesOf(answer, user), teamSignInOf(answer, user));
    publish(user);
    return user;
  }

  // Activity of a studio account in the visible page, reported at most once a minute.
  function reportActivity() {
    if (!studioUser || !studioUser.studio) return;
    if (document.visibilityState !== "visible") return;
    const now = Date.now();
    if (lastActivityReport !== null && now - lastActivityReport < activityIntervalMs) return;
    lastActivityReport = now;
    api("/api/session/activity", {}).catch(() => {});
  }

  for (const type of ["pointerdown", "keydown", "touchstart", "wheel"]) {
    document.addEventListener(type, reportActivity, { passive: true });
  }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") reportActivity();
  });

  studioUserLoaded = loadSignedInUser();
  studioUserLoaded.catch(() => undefined);
})();

// ---- Studio status dialog and team administration ----------------------------------------------
// Curators see how the studio service is doing and act on it; administrators also manage the team's
// accounts, guest invitations and the service's one-time setup. The content is rebuilt from the
// server at every opening and after every service action, and emptied when the dialog closes, so a
// one-time invitation code or a typed client secret never outlives the dialog.

(function studioService() {
  const roles = studioRoles;
  const invitationRoles = [
    ["contributor", "Contributor · browse, download and edit tags"],
    ["viewer", "Viewer · browse and download"],
    ["reviewer", "Reviewer · tags and approvals"],
    ["librarian", "Librarian · vocabulary and processing"],
  ];
  // The studio's own e-mail domain: verified Google accounts of it join the team automatically.
  const studioDomain = "velmora.studio";

  const dialog = document.getElementById("operations-dialog");
  const content = document.getElementById("operations-content");
  const errorLine = document.getElementById("operations-error");
  if (!dialog || !content || !errorLine) return;

  // `build` orders content builds (only the latest may show its result); `session` changes when the
  // dialog closes, so that late answers of the closed dialog change nothing.
  let build = 0;
  let session = 0;

  // ---- small helpers ----

  function node(tag, attributes, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null || value === false) continue;
      if (name === "className") element.className = value;
      else element.setAttribute(name, value === true ? "" : String(value));
    }
    for (const child of children) {
      if (child === undefined || child === null) continue;
      element.append(child instanceof Node ? child : String(child));
    }
    return element;
  }

  const text = (value) => (value === undefined || value === null ? "" : String(value));
  const number = (value) => (value === undefined || value === null || value === "" ? 0 : value);
  const present = (value) => value !== undefined && value !== null && value !== "";

  // A date-time in the browser's local form; "Not yet" when missing, the text itself when unreadable.
  function when(value) {
    if (!present(value)) return "Not yet";
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? text(value) : date.toLocaleString();
  }

  const signedIn = () => studioUser;
  const roleOf = (user) => (user ? user.role : undefined);
  const isStudioAccount = (user) => Boolean(user && user.studio);

  // Whether the dialog that asked is still the one on screen. (The close event that ends its session
  // comes a task after the close, so the dialog's own state is asked as well.)
  const stillShown = (asked) => asked === session && dialog.open;

  // A refused action is reported in the dialog's error line while the dialog that asked is on
  // screen, else in the status line, so that nobody takes an unanswered close for a stored change.
  function reportIn(asked, failure) {
    if (!isAbort(failure)) reportFailure(failure, errorLine, stillShown(asked));
  }

  // A read after an accepted action that fails is said in the dialog that asked; once that dialog
  // is gone there is nothing left to refresh, and the action itself was reported.
  function reportRereadIn(asked, failure) {
    if (stillShown(asked)) reportIn(asked, failure);
  }

  // The user's next action in the dialog takes the place of an error shown there; the action's own
  // failure, if any, is shown when it answers. Returns the dialog session the action belongs to.
  function beginAction() {
    errorLine.textContent = "";
    return session;
  }

  // ---- what the user set and has not sent ----
  // Controls are built with their values as defaults, so a control whose value differs from its
  // default holds something the user set and has not sent. A rebuild carries that, and every open
  // disclosure block, into the content that replaces the old one.

  function setByUser(control) {
    if (control.readOnly || control.disabled) return false;
    if (control.type === "checkbox") return control.checked !== control.defaultChecked;
    if (control instanceof HTMLSelectElement) {
      const initial = [...control.options].find((option) => option.defaultSelected) || control.options[0];
      return control.value !== (initial ? initial.value : "");
    }
    return control.value !== control.defaultValue;
  }

  // Where a control or block sits: the same place in a rebuilt content names its counterpart.
  function placeOf(element) {
    const row = element.closest("[data-member-id]");
    const form = element.closest("form[id]");
    const owner = row ? "member " + row.getAttribute("data-member-id") : form ? form.id : "";
    return owner + " " + (element.getAttribute("data-block") || element.name || element.getAttribute("aria-label") || element.type);
  }

  function replaceKeepingUserState(old, fresh, replace) {
    const counterpart = (element, selector) => [...fresh.querySelectorAll(selector)].find((twin) => placeOf(twin) === placeOf(element));
    for (const control of old.querySelectorAll("input, select, textarea")) {
      if (!setByUser(control)) continue;
      const twin = counterpart(control, control.tagName);
      if (!twin) continue;
      if (control.type === "checkbox") twin.checked = control.checked;
      else if (!(twin instanceof HTMLSelectElement) || [...twin.options].some((option) => option.value === control.value)) twin.value = control.value;
    }
    for (const block of old.querySelectorAll("details[open]")) {
      const twin = counterpart(block, "details");
      if (twin) twin.open = true;
    }
    const focused = old.contains(document.activeElement) ? document.activeElement : null;
    const focusTwin = focused && focused.matches("input, select, textarea") ? counterpart(focused, focused.tagName) : null;
    replace();
    if (!focusTwin) return;
    focusTwin.focus();
    try {
      focusTwin.setSelectionRange(focused.selectionStart, focused.selectionEnd, focused.selectionDirection);
    } catch {
      // Boxes without a text selection (numbers, e-mail, choices) keep the place of the focus only.
    }
  }

  // ---- service status ----

  function healthParagraph(status) {
    const offline = status.offline === true ? " · A source folder is offline; cached previews remain available." : "";
    return node("p", null, (status.health || "Service connected") + offline);
  }

  function previewBlock(warming) {
    const w = warming || {};
    const paused = w.storagePaused === true
      ? "Background preview preparation is paused because local cache storage is unavailable or has less than 5 GB free. Existing previews remain available."
      : "Preparation continues quietly when viewing is idle and resumes after restarts. Visible images take priority.";
    return [
      node("h3", null, "Preview standby cache"),
      node("p", null,
        `${number(w.thumbnails)} browsing previews · ${number(w.details)} inspection previews prepared`,
        node("br"),
        `${number(w.checked)} supported files checked · ${number(w.waiting)} waiting · ${number(w.retrying)} retrying`),
      node("p", null, paused),
      node("p", { className: "muted" }, "Counts cover files checked by the preparation service so far. New source files are picked up automatically. Originals stay in place."),
    ];
  }

  function tiles(status, counts) {
    const ready = present(status.readyPreviewCount) ? status.readyPreviewCount : number(counts.indexed);
    const tile = (value, label) => node("div", null, node("strong", null, text(value)), node("span", null, label));
    return node("div", { className: "service-grid" },
      tile(ready, "Previews ready"),
      tile(Number(number(counts.queued)) + Number(number(counts.settling)), "Waiting / queued"),
      tile(number(counts.failed), "Needs attention"),
      tile(number(counts.changed), "Source revisions to review"));
  }

  function processingState(status) {
    if (status.enabled !== true) return "No continuous source folder configured";
    if (status.paused) return "Processing paused";
    if (status.processing) return "Generating a preview";
    if (status.scanning) return "Checking source folders";
    return "Watching configured folders";
  }

  function inventory(status, counts) {
    return node("p", null,
      node("strong", null, `${number(status.inventoryCount)} files inventoried`),
      ` · ${number(counts.unsupported)} without a supported preview · ${number(status.protectedRevisions)} protected revision copies`,
      node("br"),
      "Backup destination: " + (status.backupDestination || "Local only"),
      node("br"),
      status.offMachineBackupConfigured === true
        ? "Network catalog snapshots configured; managed-asset mirror status is shown below."
        : "Off-machine backup is not configured.");
  }

  function failuresBlock(status, counts) {
    const failures = Array.isArray(status.failures) ? status.failures : [];
    if (failures.length === 0) return null;
    return node("details", { "data-block": "failures" },
      node("summary", null, `Files needing attention (${number(counts.failed)})`),
      ...failures.map((f) => node("div", null, node("div", null, text(f && f.path)), node("div", { className: "muted" }, text(f && f.reason)))));
  }

  function mirrorLine(status) {
    const mirror = status.artifactBackup || {};
    const state = mirror.complete === true ? "last pass complete" : "in progress / needs attention";
    const error = present(mirror.error) ? ` · ${mirror.error}` : "";
    return node("p", null, `Managed-asset mirror: ${state} · ${number(mirror.checked)} / ${number(mirror.total)} checked · ${number(mirror.failed)} failed${error}`);
  }

  function checksumLine(status) {
    const f = status.fingerprints || {};
    return node("p", null, `Exact-duplicate checksums: ${number(f.hashed)} / ${number(f.total)} file versions · ${number(f.failures)} need attention`);
  }

  // A folder's state needs its exact path; its counts match the folder whatever the letter case.
  function sourceFolders(status) {
    const configured = Array.isArray(status.configuredRoots) ? status.configuredRoots : [];
    const states = Array.isArray(status.roots) ? status.roots : [];
    const counts = Array.isArray(status.sourceCounts) ? status.sourceCounts : [];
    const heading = node("h3", null, "Source folders");
    if (configured.length === 0) return [heading, node("p", null, "Continuous ingestion starts after a source folder is configured.")];
    return [heading, ...configured.map((root) => {
      const found = states.find((r) => r && r.path === root);
      const folded = text(root).toLowerCase();
      const rows = counts.filter((r) => r && text(r.root).toLowerCase() === folded).map((r) => `${text(r.count)} ${text(r.state)}`);
      return node("div", null,
        node("div", null, `${text(root)} · ${found ? text(found.state) : "unknown"}`),
        node("div", { className: "muted" }, rows.length ? rows.join(" · ") : "Waiting for first scan"));
    })];
  }

  function serviceButton(label, action) {
    const button = node("button", { type: "button" }, label);
    button.addEventListener("click", () => runServiceAction(button, action));
    return button;
  }

  function serviceActions(status) {
    return node("div", { className: "service-actions" },
      status.paused ? serviceButton("Resume processing", "resume") : serviceButton("Pause processing", "pause"),
      serviceButton("Check folders now", "scan"),
      serviceButton("Retry failed", "retry"),
      serviceButton("Back up catalog now", "backup"));
  }

  function sidecarButton() {
    const button = node("button", { type: "button", id: "export-sidecars" }, "Export metadata sidecars");
    button.addEventListener("click", async () => {
      const asked = beginAction();
      button.disabled = true;
      try {
        const answer = await api("/api/sidecars", {});
        toast(`Sidecars exported for ${text(answer && answer.count)} assets.`);
      } catch (failure) {
        reportIn(asked, failure);
      } finally {
        button.disabled = false;
      }
    });
    return button;
  }

  function coverage(status) {
    const limitations = Array.isArray(status.limitations) ? status.limitations : [];
    return node("details", { "data-block": "coverage" }, node("summary", null, "Processing coverage"), ...limitations.map((l) => node("p", { className: "muted" }, text(l))));
  }

  function curatorContent(status, warming, user) {
    const counts = status.counts || {};
    const parts = [
      ...previewBlock(warming),
      node("p", null, isStudioAccount(user) ? "Shared service · Google Workspace sign-in" : "Local service · studio access awaits Google Workspace and HTTPS configuration"),
      tiles(status, counts),
      node("p", null, node("strong", null, processingState(status))),
      inventory(status, counts),
      node("p", null, "Last folder scan: " + when(status.lastScan), node("br"), "Last catalog snapshot: " + when(status.lastBackup)),
      present(status.lastError) ? node("p", { className: "form-error" }, text(status.lastError)) : null,
      failuresBlock(status, counts),
      mirrorLine(status),
      checksumLine(status),
      ...sourceFolders(status),
      serviceActions(status),
      sidecarButton(),
      coverage(status),
    ];
    return parts.filter(Boolean);
  }

  // Builds the whole content off screen and shows it only when every request has answered, so a
  // failed rebuild leaves what was there. Resolves false when a newer build or a closing overtook it.
  async function buildContent() {
    const ticket = ++build;
    const asked = session;
    errorLine.textContent = "";
    let fragment;
    try {
      fragment = await assembleContent();
    } catch (failure) {
      // A build that was overtaken has nothing left to report.
      if (ticket !== build || asked !== session) return false;
      throw failure;
    }
    if (ticket !== build || asked !== session) return false;
    replaceKeepingUserState(content, fragment, () => content.replaceChildren(fragment));
    return true;
  }

  async function assembleContent() {
    const [status, previews] = await Promise.all([api("/api/operations"), api("/api/previews/status")]);
    const user = signedIn();
    const fragment = document.createDocumentFragment();
    if (!isCurator(roleOf(user))) {
      fragment.append(healthParagraph(status || {}));
    } else {
      fragment.append(...curatorContent(status || {}, previews && previews.warming, user));
      if (roleIsOneOf(roleOf(user), "admin") && isStudioAccount(user)) {
        const members = node("div", { id: "studio-members" }, "Loading members…");
        fragment.append(node("h3", null, "Team access"), members);
        await fillMembers(members);
      }
      if (roleIsOneOf(roleOf(user), "admin")) {
        fragment.append(await accessSection());
        fragment.append(await setupBlock());
      }
    }
    return fragment;
  }

  async function runServiceAction(button, action) {
    const asked = beginAction();
    button.disabled = true;
    try {
      await api("/api/operations", { action });
    } catch (failure) {
      reportIn(asked, failure);
      button.disabled = false;
      return;
    }
    // Closed (or closed and opened again) while the action ran: that dialog is gone.
    if (asked !== session) return;
    try {
      await buildContent();
    } catch (failure) {
      reportRereadIn(asked, failure);
      button.disabled = false;
    }
  }

  async function openDialog(atAccess) {
    try {
      if (!(await buildContent())) return;
    } catch (failure) {
      if (!isAbort(failure)) toast(failureMessage(failure), true);
      return;
    }
    if (!dialog.open) dialog.showModal();
    const access = atAccess ? document.getElementById("admin-access") : null;
    if (access) access.scrollIntoView({ block: "start" });
  }

  // ---- team members ----

  function memberRow(member) {
    const name = text(member.name);
    // A stored role outside the five shows as it is stored, so the row tells the truth; saving the
    // row sends it back unchanged unless the administrator picks another.
    const stored = typeof member.role === "string" ? member.role : "";
    const choices = stored === "" || roles.includes(stored) ? roles : [stored, ...roles];
    const shown = choices.includes(stored) ? stored : roles[0];
    const select = node("select", { "aria-label": `Role for ${name}` }, ...choices.map((role) => node("option", { value: role, selected: role === shown }, role)));
    const active = node("input", { type: "checkbox", checked: member.active === true });
    const save = node("button", { type: "button" }, "Save access");
    save.addEventListener("click", async () => {
      const asked = beginAction();
      save.disabled = true;
      try {
        await api("/api/members", { id: text(member.id), role: select.value, active: active.checked });
        toast("Team access updated.");
      } catch (failure) {
        reportIn(asked, failure);
      } finally {
        save.disabled = false;
      }
    });
    return node("div", { className: "member-row", "data-member-id": text(member.id) },
      node("div", null, name, node("br"), node("small", null, text(member.email))),
      select,
      node("label", null, active, " Active"),
      save);
  }

  async function fillMembers(block) {
    const answer = await api("/api/members");
    const members = answer && Array.isArray(answer.members) ? answer.members : [];
    block.replaceChildren(...members.filter(Boolean).map(memberRow));
  }

  // ---- access and invitations ----

  function invitationState(invitation) {
    if (present(invitation.revoked_at)) return "Revoked";
    if (present(invitation.redeemed_at)) return `Redeemed · access until ${when(invitation.access_expires)}`;
    return `Code expires ${when(invitation.expires)}`;
  }

  function invitationRow(invitation) {
    const revoked = present(invitation.revoked_at);
    const revoke = node("button", { type: "button", disabled: revoked }, "Revoke");
    revoke.addEventListener("click", () => revokeInvitation(revoke, invitation));
    return node("div", { className: "invitation-row" },
      node("div", null, node("strong", null, text(invitation.email)), ` · ${text(invitation.role)}`),
      node("small", null, invitationState(invitation)),
      revoke);
  }

  function invitationList(invitations) {
    const list = node("div", { id: "guest-invitation-list" }, node("h4", null, "Invitations"));
    if (invitations.length === 0) list.append(node("p", { className: "muted" }, "No invitations issued."));
    else list.append(...invitations.map(invitationRow));
    return list;
  }

  function numberField(label, name, min, max, value) {
    return node("label", null, label + " ", node("input", { type: "number", name, min, max, step: 1, value, required: true }));
  }

  function invitationForm(enabled) {
    const form = node("form", { id: "guest-invite-form" },
      node("label", null, "Guest email ", node("input", { type: "email", name: "email", required: true, placeholder: "guest@example.com" })),
      node("label", null, "Role ", node("select", { name: "role" }, ...invitationRoles.map(([value, label]) => node("option", { value }, label)))),
      numberField("Access days", "accessDays", 1, 180, 30),
      numberField("Code expires in hours", "validHours", 1, 168, 72),
      node("button", { type: "submit", className: "primary", disabled: !enabled }, "Create invitation code"));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      createInvitation(form, event.submitter || form.querySelector("[type=submit]"));
    });
    return form;
  }

  async function accessSection() {
    const [invitations, downloads] = await Promise.all([api("/api/invitations"), api("/api/downloads/status")]);
    const listed = invitations && Array.isArray(invitations.invitations) ? invitations.invitations.filter(Boolean) : [];
    const link = downloads && downloads.configured === true
      ? "Team link: " + text(downloads.origin) + "/downloads"
      : "Ferrun must set the studio HTTPS address and Google credentials before team downloads and invitations become available.";
    return node("section", { id: "admin-access" },
      node("h3", null, "Access & downloads"),
      node("a", { className: "primary login-action", href: "/downloads", target: "_blank", rel: "noopener" }, "Open team download page"),
      node("p", null, `Every verified @${studioDomain} Google account joins automatically. Administrators can invite other Google accounts with a single-use, email-bound code.`),
      node("p", { className: "muted" }, link),
      invitationForm(Boolean(invitations && invitations.enabled === true)),
      node("div", { id: "fresh-invitation" }),
      invitationList(listed));
  }

  // Replaces the access section on screen with a freshly read one. Resolves false when the dialog
  // has moved on meanwhile.
  async function rebuildAccess(asked) {
    const fresh = await accessSection();
    const current = document.getElementById("admin-access");
    if (asked !== session || !current || !content.contains(current)) return false;
    replaceKeepingUserState(current, fresh, () => current.replaceWith(fresh));
    return true;
  }

  // The code is shown once, from the answer that created it: a failed re-read of the list is
  // reported on its own and does not lose it. The link stays in this closure, never in the page's
  // attributes or storage.
  function showFreshInvitation(created) {
    const block = document.getElementById("fresh-invitation");
    if (!block || !content.contains(block)) return;
    const url = text(created && created.url);
    const result = node("textarea", { className: "invite-result", readonly: true, "aria-label": "New invitation", rows: 3 });
    result.value = `${text(created && created.email)}\nCode: ${text(created && created.code)}\n${url}`;
    const copy = node("button", { type: "button", id: "copy-guest-invitation" }, "Copy invitation link");
    copy.addEventListener("click", () => copyText(url, "Invitation link copied.", "Could not copy the invitation link."));
    block.replaceChildren(node("p", null, "Copy this invitation now. The code is shown only once; no email has been sent."), result, copy);
  }

  async function createInvitation(form, submit) {
    const asked = beginAction();
    const fields = form.elements;
    if (submit) submit.disabled = true;
    let created;
    try {
      created = await api("/api/invitations", {
        email: fields.email.value,
        role: fields.role.value,
        accessDays: Number(fields.accessDays.value),
        validHours: Number(fields.validHours.value),
      });
    } catch (failure) {
      reportIn(asked, failure);
      if (submit) submit.disabled = false;
      return;
    }
    if (asked !== session) return;
    // The invitation exists: its form starts afresh, so neither the rebuilt form nor a second press
    // issues another.
    form.reset();
    try {
      await rebuildAccess(asked);
    } catch (failure) {
      reportRereadIn(asked, failure);
      if (submit) submit.disabled = false;
    }
    if (asked === session) showFreshInvitation(created);
  }

  async function revokeInvitation(button, invitation) {
    const asked = beginAction();
    button.disabled = true;
    try {
      await api("/api/invitations/revoke", { id: text(invitation.id) });
    } catch (failure) {
      reportIn(asked, failure);
      button.disabled = false;
      return;
    }
    toast("Invitation and its active guest access revoked.");
    try {
      await rebuildAccess(asked);
    } catch (failure) {
      reportRereadIn(asked, failure);
    }
  }

  // ---- administrator setup ----

  const setupNumbers = {
    sessionIdleDays: ["Sign out after inactive days", 1, 365, 7],
    sessionMaxDays: ["Require fresh sign-in after days", 1, 365, 30],
    archiveLimitMB: ["Maximum protected copy size (MiB)", 0, 65536, 512],
    archiveBudgetGB: ["Total original-copy budget (GiB)", 0, undefined, 20],
  };

  function setupNumber(setup, name) {
    const [label, min, max, fallback] = setupNumbers[name];
    return numberField(label, name, min, max, present(setup[name]) ? text(setup[name]) : fallback);
  }

  function textField(label, name, setup, extra) {
    const input = node("input", { type: "text", name, value: text(setup[name]), ...extra });
    return node("label", null, label + " ", input);
  }

  const listOf = (value) => (Array.isArray(value) ? value.map(text) : []);
  const secretPlaceholder = (configured) => (configured ? "Configured · leave blank to retain" : "Enter privately here");

  function setupForm(setup) {
    // The client secret is typed here and never filled from an answer.
    const secret = node("input", { type: "password", name: "clientSecret", autocomplete: "new-password", placeholder: secretPlaceholder(setup.googleSecretConfigured === true) });
    const roots = node("textarea", { name: "sourceRoots", rows: 3 });
    roots.defaultValue = listOf(setup.sourceRoots).join("\n");
    const enabled = node("input", { type: "checkbox", name: "studioEnabled", checked: setup.studioEnabled === true });
    const submit = node("button", { type: "submit", className: "primary" }, "Save administrator setup");
    const form = node("form", { id: "studio-setup-form" },
      textField("Studio HTTPS address", "publicURL", setup, { type: "url", placeholder: "https://art.velmora.studio" }),
      textField("Workspace domain", "domain", setup, { placeholder: studioDomain }),
      node("p", null, `Any verified @${present(setup.domain) ? text(setup.domain) : studioDomain} Google account receives a contributor account automatically at first sign-in. Administrators below manage access.`),
      setupNumber(setup, "sessionIdleDays"),
      setupNumber(setup, "sessionMaxDays"),
      textField("Administrator emails", "admins", { admins: listOf(setup.admins).join(", ") }, { placeholder: "Comma-separated studio emails" }),
      textField("Google OAuth client ID", "clientId", setup, { autocomplete: "off" }),
      node("label", null, "Google OAuth client secret ", secret),
      node("label", null, "Source folders, one per line ", roots),
      node("p", { className: "muted" }, "Configured folders are scanned without moving originals. Duplicate review helps reconnect matching copies; source authority still requires a studio decision."),
      textField("Independent backup folder", "backupRoot", setup, { placeholder: "Network share or separate backup volume" }),
      setupNumber(setup, "archiveLimitMB"),
      setupNumber(setup, "archiveBudgetGB"),
      node("label", null, enabled, " Enable team sign-in after HTTPS and Google redirect are configured"),
      node("p", null, "Google authorized redirect: ", node("strong", { id: "studio-redirect" }, present(setup.redirectURI) ? text(setup.redirectURI) : "Set the HTTPS address above, followed by /auth/callback")),
      submit,
      node("p", { className: "muted" }, "Service restarts after setup changes. Credentials are never shown back in this form."));
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      saveSetup(form, event.submitter || submit);
    });
    return form;
  }

  // One member per named field, as typed: the numbers too travel as text; the lists are split and
  // trimmed; a blank secret keeps the stored one.
  function setupValues(form) {
    const values = {};
    for (const control of form.elements) {
      if (!control.name) continue;
      if (control.name === "admins") values.admins = control.value.split(",").map((part) => part.trim()).filter(Boolean);
      else if (control.name === "sourceRoots") values.sourceRoots = control.value.split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
      else if (control.name === "studioEnabled") values.studioEnabled = control.checked;
      else values[control.name] = control.value;
    }
    return values;
  }

  async function saveSetup(form, submit) {
    const asked = beginAction();
    const secret = form.elements.clientSecret;
    const values = setupValues(form);
    submit.disabled = true;
    try {
      await api("/api/setup", values);
      secret.value = "";
      if (values.clientSecret) secret.placeholder = secretPlaceholder(true);
      toast("Administrator setup saved. The service will restart.");
    } catch (failure) {
      reportIn(asked, failure);
    } finally {
      submit.disabled = false;
    }
  }

  async function setupBlock() {
    const setup = (await api("/api/setup")) || {};
    return node("details", { className: "studio-setup", "data-block": "setup" },
      node("summary", null, "Administrator setup · Google Workspace and source folders"),
      node("p", null, "Team access needs a studio HTTPS address routed to this PC and a Google OAuth web application. This one-time setup belongs to the administrator."),
      setupForm(setup));
  }

  // ---- wiring ----

  const statusEntry = document.getElementById("open-operations");
  const adminEntry = document.getElementById("open-admin-console");
  const closeButton = document.getElementById("close-operations");
  if (statusEntry) statusEntry.addEventListener("click", () => openDialog(false));
  if (adminEntry) adminEntry.addEventListener("click", () => openDialog(true));
  if (closeButton) closeButton.addEventListener("click", () => dialog.close());
  dialog.addEventListener("close", () => {
    if (dialog.open) return; // opened again before this event arrived
    session += 1;
    build += 1;
    content.replaceChildren();
    errorLine.textContent = "";
  });
})();

// ---- Desktop settings dialog --------------------------------------------------------------------
// Inside the desktop program: which upstream server URL the program uses and where it comes from,
// storing another one for the next start or removing the stored one, and relaunching after a save,
// since the local server keeps the URL it started with. Everything is read and written through the
// host; the page keeps nothing. In a plain browser the entry stays hidden.

function wireNeskSettings() {
  // The host's built-in default, for a host that does not name its own.
  const builtInServerUrl = "http://art-nas.local:4317";
  const entry = document.getElementById("open-nesk-settings");
  const dialog = document.getElementById("nesk-settings-dialog");
  if (!entry || !dialog) return;

  if (!hostCommands()) {
    entry.hidden = true;
    return;
  }

  const box = document.getElementById("nesk-settings-url");
  const status = document.getElementById("nesk-settings-status");
  const error = document.getElementById("nesk-settings-error");
  const reset = document.getElementById("nesk-settings-reset");
  const close = document.getElementById("nesk-settings-close");
  const save = document.getElementById("nesk-settings-save");
  let opening = 0;

  const text = (value) => (value === undefined || value === null ? "" : String(value));

  function sourceText(info) {
    if (info.source === "env") {
      return `Currently forced by the NESK_SERVER_URL environment variable (${text(info.env)}). Clear that variable to use this setting.`;
    }
    if (info.source === "file") {
      return `Saved in ${info.config_path ? text(info.config_path) : "the app config file"}. Default is ${text(info.default)}.`;
    }
    return `Using the built-in default (${info.default ? text(info.default) : builtInServerUrl}).`;
  }

  async function openSettings() {
    const ticket = ++opening;
    error.textContent = "";
    status.textContent = "Loading…";
    box.value = "";
    box.disabled = true;
    save.disabled = true;
    try {
      const info = (await invokeHost("get_server_url")) || {};
      if (ticket !== opening) return;
      box.value = text(info.effective);
      const editable = info.source !== "env";
      box.disabled = !editable;
      save.disabled = !editable;
      status.textContent = sourceText(info);
    } catch (failure) {
      if (ticket !== opening) return;
      status.textContent = "";
      error.textContent = "Could not read current setting: " + failureMessage(failure);
    }
    if (!dialog.open) dialog.showModal();
    box.focus();
    box.select();
  }

  // Answers that come after the dialog closed, or closed and opened again, leave it alone.
  const current = (ticket) => ticket === opening && dialog.open;

  async function resetToDefault() {
    const ticket = opening;
    error.textContent = "";
    status.textContent = "Clearing…";
    try {
      await invokeHost("clear_server_url");
      const info = (await invokeHost("get_server_url")) || {};
      if (!current(ticket)) return;
      box.value = text(info.effective);
      status.textContent = sourceText(info) + " Relaunch to apply.";
    } catch (failure) {
      if (!current(ticket)) return;
      error.textContent = failureMessage(failure);
      status.textContent = "";
    }
  }

  async function saveUrl() {
    error.textContent = "";
    const url = box.value.trim();
    if (!url) {
      error.textContent = "Enter a URL first.";
      return;
    }
    const ticket = opening;
    save.disabled = true;
    try {
      const stored = text(await invokeHost("set_server_url", { url }));
      if (!current(ticket)) return;
      status.textContent = `Saved: ${stored}. Relaunch to apply.`;
      if (window.confirm(`Saved NAS server URL: ${stored}\n\nRelaunch Nesk Rovov now to apply?`)) await invokeHost("relaunch_app");
    } catch (failure) {
      if (current(ticket)) error.textContent = failureMessage(failure);
    } finally {
      if (ticket === opening) save.disabled = false;
    }
  }

  entry.addEventListener("click", openSettings);
  close.addEventListener("click", () => dialog.close());
  reset.addEventListener("click", resetToDefault);
  save.addEventListener("click", saveUrl);
  // Enter in the URL box submits the dialog's form: it does what Save does (and nothing while Save
  // cannot be pressed) instead of closing the dialog with the typed address.
  const form = box.form;
  if (form) {
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      if (!save.disabled) saveUrl();
    });
  }
}

wireNeskSettings();

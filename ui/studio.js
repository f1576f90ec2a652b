// Studio service and identity. This part: who is signed in, published to the rest of the page as
// `studioIdentity` and `studioRole` with the `rovov-user` event, the identity block in the side bar,
// and the report of session activity for studio accounts.

// The signed-in user record once GET /api/me has answered (null while unknown, when the request
// failed, or when the server named nobody). Other parts of this script read its `role` and `studio`.
var studioUser = null;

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
    if (adminEntry) adminEntry.hidden = !(user && user.role === "admin");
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
      return;
    }
    const user = userRecordOf(answer);
    // The identity block comes first: whatever publishing sets off, the user keeps the identity
    // line, the switcher and Sign out.
    showIdentity(user, switchChoicesOf(answer, user), teamSignInOf(answer, user));
    publish(user);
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

  loadSignedInUser();
})();

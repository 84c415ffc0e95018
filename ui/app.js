"use strict";

(() => {
  const SEPARATOR = " \u00b7 ";
  const KIB = 1024;
  const MIB = 1024 * 1024;
  const MINUTE = 60;
  const HOUR = 3600;
  const DAY = 86400;
  const WEEK = DAY * 7;

  // --- Texts -------------------------------------------------------------

  function formatBytes(n) {
    if (n < KIB) return `${n} B`;
    // Math.round rounds halves up for the positive values seen here.
    if (n < MIB) return `${Math.round(n / KIB)} KB`;
    return `${(n / MIB).toFixed(1)} MB`;
  }

  // `now` is seconds since the epoch; callers other than tests leave it out.
  function ago(secs, now = Date.now() / 1000) {
    let d = now - secs;
    if (!(d > 0)) d = 0;
    if (d < MINUTE) return "just now";
    if (d < HOUR) return `${Math.floor(d / MINUTE)} min ago`;
    if (d < DAY) return `${Math.floor(d / HOUR)} h ago`;
    if (d < WEEK) return `${Math.floor(d / DAY)} d ago`;
    return new Date(secs * 1000).toLocaleDateString();
  }

  function kindText(entry) {
    if (entry.kind === "deck") {
      return `${entry.slides} ${entry.slides === 1 ? "slide" : "slides"}`;
    }
    return entry.kind === "page" ? "Page" : "HTML";
  }

  function describe(entry, now) {
    const when = entry.exists === true ? `opened ${ago(entry.openedAt, now)}` : "file moved or deleted";
    return [kindText(entry), formatBytes(entry.bytes), when].join(SEPARATOR);
  }

  // The words that differ between desktops, and the user's home folder, from the program.
  const WORDS = window.__OXMIRA_WORDS__ || {};

  // Any user's home prefix becomes "~" (a pattern on the text), and so does this user's home.
  function folderOf(path, home = WORDS.home) {
    const text = String(path);
    const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
    const folder = cut < 0 ? text : text.slice(0, cut);
    const under = typeof home === "string" && home.length > 1 ? home.replace(/\/+$/, "") : null;
    if (under && (folder === under || folder.startsWith(`${under}/`))) {
      return `~${folder.slice(under.length)}`;
    }
    return folder
      .replace(/^\/Users\/[^/]+/, "~")
      .replace(/^[a-z]:\\users\\[^\\]+/i, "~");
  }

  // --- Bridge ------------------------------------------------------------

  // The page must keep working (and stay quiet) without the shell's bridge.
  function invoke(name, args) {
    try {
      return Promise.resolve(window.__OXMIRA__.invoke(name, args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function act(name, args) {
    invoke(name, args).catch(() => {});
  }

  function listen(eventName, callback) {
    try {
      Promise.resolve(window.__OXMIRA__.listen(eventName, callback)).catch(() => {});
    } catch (_) {
      // No bridge: nothing to subscribe to.
    }
  }

  // --- Rendering ---------------------------------------------------------

  const list = document.getElementById("list");
  const recents = document.querySelector(".recents");
  const empty = document.getElementById("empty");
  const template = document.getElementById("row");
  const drop = document.getElementById("drop");

  function buildRow(entry) {
    const present = entry.exists === true;
    const row = template.content.firstElementChild.cloneNode(true);
    const path = row.querySelector(".row__path");

    row.querySelector(".row__title").textContent = entry.title;
    row.querySelector(".row__meta").textContent = describe(entry);
    path.textContent = folderOf(entry.path);
    path.title = entry.path;
    row.classList.toggle("is-missing", !present);
    row.dataset.path = entry.path;

    const reveal = row.querySelector('[data-act="reveal"]');
    reveal.hidden = !present;

    row.querySelector(".row__main").addEventListener("click", () => {
      if (present) act("open_deck_path", { path: entry.path });
    });
    reveal.addEventListener("click", () => act("reveal_deck", { path: entry.path }));
    row.querySelector('[data-act="forget"]').addEventListener("click", () => {
      act("forget_deck", { path: entry.path });
    });
    return row;
  }

  // Where the keyboard focus is in the list: the row's deck, its place and which of its buttons.
  function focusedPlace() {
    const active = document.activeElement;
    const row = active && list.contains(active) ? active.closest(".row") : null;
    if (!row) return null;
    return {
      path: row.dataset.path,
      index: [...list.children].indexOf(row),
      act: active.dataset.act || null,
    };
  }

  // A rebuilt list keeps the focus where the user had it: on the same deck, or, once that deck
  // is gone from the list, on the one that took its place.
  function restoreFocus(place) {
    const rows = [...list.children];
    let row = rows.find((each) => each.dataset.path === place.path);
    let act = place.act;
    if (!row) {
      row = rows[Math.min(place.index, rows.length - 1)];
      act = null;
    }
    let target = row && act ? row.querySelector(`[data-act="${act}"]`) : null;
    if (!target || target.hidden) target = row ? row.querySelector(".row__main") : null;
    (target || document.getElementById("open")).focus();
  }

  // Focus and "recents-changed" often arrive together; only the newest reply may win.
  let latestRender = 0;

  async function render() {
    const ticket = ++latestRender;
    let entries;
    try {
      entries = await invoke("recent_decks", {});
    } catch (_) {
      return;
    }
    if (ticket !== latestRender || !Array.isArray(entries)) return;

    try {
      const focused = focusedPlace();
      // Appended one by one: spreading a long list as arguments overflows the engine's limit.
      const rows = document.createDocumentFragment();
      for (const entry of entries) rows.append(buildRow(entry));
      list.replaceChildren(rows);
      recents.hidden = entries.length === 0;
      empty.hidden = entries.length !== 0;
      if (focused) restoreFocus(focused);
    } catch (error) {
      // Never a blank window: the empty state, and the cause in the console.
      console.error("Oxmira: could not show the recent decks:", error);
      list.replaceChildren();
      recents.hidden = true;
      empty.hidden = false;
    }
  }

  function showWords() {
    if (typeof WORDS.reveal === "string") {
      template.content.querySelector('[data-act="reveal"]').textContent = WORDS.reveal;
    }
    if (Array.isArray(WORDS.openKeys)) {
      document.getElementById("open-keys").replaceChildren(...WORDS.openKeys.map((key) => {
        const kbd = document.createElement("kbd");
        kbd.textContent = String(key);
        return kbd;
      }));
    }
  }

  // --- Start -------------------------------------------------------------

  showWords();

  document.getElementById("open").addEventListener("click", () => act("choose_deck", {}));
  listen("recents-changed", () => { render(); });
  listen("drag-enter", () => drop.classList.add("is-on"));
  listen("drag-leave", () => drop.classList.remove("is-on"));
  listen("drag-drop", () => drop.classList.remove("is-on"));
  window.addEventListener("focus", () => { render(); });

  window.__oxmiraLibrary = Object.freeze({ describe, formatBytes, ago, folderOf });

  render();
})();

// Evaluated inside the library page after app.js has run. Checks the text helpers
// the page exposes and yields '{"failures":[...]}' (empty when all cases pass).
(() => {
  const failures = [];
  const lib = window.__oxmiraLibrary;
  if (!lib) return JSON.stringify({ failures: ["window.__oxmiraLibrary is missing"] });

  function expect(label, actual, expected) {
    if (actual !== expected) {
      failures.push(`${label}: got ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
    }
  }

  function attempt(label, check) {
    try {
      check();
    } catch (error) {
      failures.push(`${label}: threw ${error}`);
    }
  }

  const MIB = 1024 * 1024;
  const DAY = 86400;

  attempt("formatBytes", () => {
    const cases = [
      [0, "0 B"],
      [1023, "1023 B"],
      [1024, "1 KB"],
      [1535, "1 KB"],
      [1536, "2 KB"],
      [348160, "340 KB"],
      [MIB - 1, "1024 KB"],
      [MIB, "1.0 MB"],
      [1572864, "1.5 MB"],
      [10 * MIB, "10.0 MB"],
      [5 * 1024 * MIB, "5120.0 MB"],
    ];
    for (const [n, text] of cases) expect(`formatBytes(${n})`, lib.formatBytes(n), text);
  });

  attempt("ago", () => {
    // A fixed clock with a fraction, so boundaries are exact and fractions are not dropped early.
    const now = 1700000000.25;
    const whole = Math.floor(now);
    const cases = [
      [0, "just now"],
      [59, "just now"],
      [60, "1 min ago"],
      [3599, "59 min ago"],
      [3600, "1 h ago"],
      [DAY - 1, "23 h ago"],
      [DAY, "1 d ago"],
      [7 * DAY - 1, "6 d ago"],
      [-3600, "just now"],
    ];
    for (const [age, text] of cases) expect(`ago(age ${age}s)`, lib.ago(now - age, now), text);

    // Whole-second timestamps against a clock with a fraction: 59.75 s is still under a minute.
    expect("ago(59.75 s)", lib.ago(whole - 59, now + 0.5), "just now");

    const weekOld = now - 7 * DAY;
    expect("ago(seven days)", lib.ago(weekOld, now), new Date(weekOld * 1000).toLocaleDateString());
    const longAgo = 1000000000;
    expect("ago(2001)", lib.ago(longAgo, now), new Date(longAgo * 1000).toLocaleDateString());

    // Without an explicit clock the current time is used.
    const realNow = Date.now() / 1000;
    expect("ago(real clock, 10 s)", lib.ago(Math.floor(realNow) - 10), "just now");
    expect("ago(real clock, 150 s)", lib.ago(Math.floor(realNow) - 150), "2 min ago");
    expect("ago(real clock, future)", lib.ago(Math.floor(realNow) + 500), "just now");
  });

  attempt("describe", () => {
    const now = 1700000000;
    const base = { path: "/x/a.oxmira", title: "A", kind: "deck", slides: 3, bytes: 2048, openedAt: now - 180, exists: true };
    const cases = [
      [{ slides: 1 }, "1 slide · 2 KB · opened 3 min ago"],
      [{ slides: 0 }, "0 slides · 2 KB · opened 3 min ago"],
      [{ slides: 12, bytes: 348160 }, "12 slides · 340 KB · opened 3 min ago"],
      [{ kind: "page" }, "Page · 2 KB · opened 3 min ago"],
      [{ kind: "html" }, "HTML · 2 KB · opened 3 min ago"],
      [{ kind: "presentation" }, "HTML · 2 KB · opened 3 min ago"],
      [{ kind: "" }, "HTML · 2 KB · opened 3 min ago"],
      [{ kind: "page", bytes: 2516582, exists: false }, "Page · 2.4 MB · file moved or deleted"],
      [{ bytes: 1023, openedAt: now + 60 }, "3 slides · 1023 B · opened just now"],
    ];
    for (const [changes, text] of cases) {
      const entry = Object.assign({}, base, changes);
      expect(`describe(${JSON.stringify(changes)})`, lib.describe(entry, now), text);
    }
    // The separator is a middle dot between spaces, nothing else.
    const parts = lib.describe(base, now).split(" \u00b7 ");
    expect("describe separator count", parts.length, 3);
  });

  attempt("folderOf", () => {
    const cases = [
      ["/Users/ann/Decks/talk.oxmira", "~/Decks"],
      ["/Users/ann/talk.oxmira", "~"],
      ["/Users/ann/Decks/Sub/a.html", "~/Decks/Sub"],
      ["/Volumes/Disk/x.html", "/Volumes/Disk"],
      ["/x.html", ""],
      ["talk.oxmira", "talk.oxmira"],
      ["/Users/x.html", "/Users"],
      ["/users/ann/x.html", "/users/ann"],
      ["/Volumes/Users/ann/x.html", "/Volumes/Users/ann"],
      ["/home/ann/Decks/a.html", "/home/ann/Decks"],
      ["C:\\Users\\ann\\Decks\\a.html", "~\\Decks"],
      ["c:\\USERS\\Ann\\a.html", "~"],
      ["D:\\Data\\a.html", "D:\\Data"],
    ];
    for (const [path, text] of cases) expect(`folderOf(${JSON.stringify(path)})`, lib.folderOf(path), text);
  });

  return JSON.stringify({ failures });
})();

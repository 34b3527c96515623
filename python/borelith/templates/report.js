// The report's behaviour: the findings list (filtered, searched, grouped by
// rule, rendered only where it is scrolled to), the names on the site plan
// and the findings table for printing. Every text from the file is set as
// text, never parsed as markup.
(function () {
  "use strict";
  var ROW = 26, OVERSCAN = 8, PRINT_LIMIT = 2000;
  var byId = function (id) { return document.getElementById(id); };
  var page = JSON.parse(byId("page-data").textContent);
  var findings = JSON.parse(byId("findings-data").textContent);

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }
  function severity(f) { return f.severity || "error"; }
  function groupLink(code) {
    if (Object.prototype.hasOwnProperty.call(page.groups, code)) {
      var a = el("a", "", code);
      a.href = "#group-" + page.groups[code];
      return a;
    }
    return el("span", "", code);
  }

  // ---- findings ----------------------------------------------------------
  var list = byId("f-list");
  if (list) {
    var space = list.querySelector(".vspace");
    var order = Object.create(null), titles = Object.create(null);
    page.rules.forEach(function (r, i) { order[r.key] = i; titles[r.key] = r.title; });
    var buckets = page.rules.map(function () { return []; });
    for (var i = 0; i < findings.length; i++) {
      var at = order[findings[i].rule];
      if (at !== undefined) buckets[at].push(i);
    }
    var pick = { severity: byId("f-severity"), rule: byId("f-rule"), group: byId("f-group"), search: byId("f-search") };
    var counter = byId("f-count"), detail = byId("f-detail");
    var haystacks = null, items = [], shown = 0, picked = -1, pending = false;

    var haystack = function (f) {
      return [f.rule, f.group, f.heading || "", f.line === null || f.line === undefined ? "" : "line " + f.line,
              f.desc].join(" ").toLowerCase();
    };
    var apply = function () {
      var sev = pick.severity.value, rule = pick.rule.value, group = pick.group.value;
      var words = pick.search.value.trim().toLowerCase();
      if (words && !haystacks) haystacks = findings.map(haystack);
      items = []; shown = 0;
      page.rules.forEach(function (r, k) {
        if ((rule && r.key !== rule) || (sev && r.severity !== sev)) return;
        var head = items.length, count = 0;
        items.push(-1 - k);
        buckets[k].forEach(function (n) {
          var f = findings[n];
          if (group && f.group !== group) return;
          if (sev && severity(f) !== sev) return;
          if (words && haystacks[n].indexOf(words) < 0) return;
          items.push(n); count++;
        });
        if (!count) items.length = head;
        shown += count;
      });
      counter.textContent = shown === findings.length ? findings.length.toLocaleString() + " findings"
        : shown.toLocaleString() + " of " + findings.length.toLocaleString() + " findings";
      space.style.height = items.length * ROW + "px";
      list.scrollTop = 0;
      draw();
    };
    var row = function (item, top) {
      var node;
      if (item < 0) {
        var r = page.rules[-1 - item];
        node = el("div", "vrow head");
        node.appendChild(el("span", "sev " + r.severity, r.severity));
        node.appendChild(document.createTextNode(" " + r.key + " "));
        node.appendChild(el("span", "title", (r.title ? r.title + " \u00b7 " : "") + r.count.toLocaleString() + " in all"));
        node.dataset.head = r.key;
      } else {
        var f = findings[item];
        node = el("div", "vrow finding" + (item === picked ? " picked" : ""));
        node.dataset.index = item;
        node.dataset.rule = f.rule;
        node.appendChild(el("span", "sev " + severity(f), severity(f)));
        node.appendChild(el("span", "line", f.line === null || f.line === undefined ? "\u2013" : "line " + f.line));
        node.appendChild(groupLink(f.group)).className = "code";
        node.appendChild(el("span", "heading mono", f.heading || ""));
        var message = node.appendChild(el("span", "message", f.desc));
        message.title = f.desc;
      }
      node.style.transform = "translateY(" + top + "px)";
      return node;
    };
    var draw = function () {
      pending = false;
      var first = Math.max(0, Math.floor(list.scrollTop / ROW) - OVERSCAN);
      var last = Math.min(items.length, Math.ceil((list.scrollTop + list.clientHeight) / ROW) + OVERSCAN);
      var rows = list.querySelectorAll(".vrow");
      for (var k = 0; k < rows.length; k++) list.removeChild(rows[k]);
      var batch = document.createDocumentFragment();
      for (var n = first; n < last; n++) batch.appendChild(row(items[n], n * ROW));
      list.appendChild(batch);
    };
    list.addEventListener("scroll", function () {
      if (!pending) { pending = true; window.requestAnimationFrame(draw); }
    });
    list.addEventListener("click", function (event) {
      var node = event.target.closest(".vrow.finding");
      if (!node || event.target.closest("a")) return;
      picked = Number(node.dataset.index);
      showDetail(findings[picked]);
      draw();
    });
    var showDetail = function (f) {
      detail.textContent = "";
      var dl = detail.appendChild(el("dl"));
      [["Rule", f.rule + (titles[f.rule] ? ": " + titles[f.rule] : "")], ["Tier", severity(f)], ["Group", f.group],
       ["Heading", f.heading], ["Line", f.line], ["Data row", f.data_row], ["Field", f.field_index],
       ["Message", f.desc]].forEach(function (pair) {
        if (pair[1] === undefined || pair[1] === null || pair[1] === "") return;
        dl.appendChild(el("dt", "", pair[0]));
        dl.appendChild(el("dd", "", pair[1]));
      });
      detail.hidden = false;
    };
    var timer = null;
    pick.search.addEventListener("input", function () { clearTimeout(timer); timer = setTimeout(apply, 150); });
    [pick.severity, pick.rule, pick.group].forEach(function (s) { s.addEventListener("change", apply); });
    var choose = function (select, value) {
      select.value = value;
      pick.search.value = "";
      if (select !== pick.severity) pick.severity.value = "";
      if (select === pick.rule) pick.group.value = "";
      if (select === pick.group) pick.rule.value = "";
      apply();
      byId("findings").scrollIntoView();
    };
    document.addEventListener("click", function (event) {
      var rule = event.target.closest(".rule-pick"), group = event.target.closest(".group-pick");
      if (rule) choose(pick.rule, rule.dataset.rule);
      if (group) { event.preventDefault(); choose(pick.group, group.dataset.group); }
    });
    window.addEventListener("beforeprint", function () {
      var table = byId("f-print");
      table.textContent = "";
      var head = table.appendChild(el("tr"));
      ["Tier", "Line", "Group", "Heading", "Message"].forEach(function (t) { head.appendChild(el("th", "", t)); });
      var printed = 0;
      for (var n = 0; n < items.length && printed < PRINT_LIMIT; n++) {
        var tr = table.appendChild(el("tr"));
        if (items[n] < 0) {
          var r = page.rules[-1 - items[n]];
          tr.appendChild(el("th", "", r.key + (r.title ? ": " + r.title : ""))).colSpan = 5;
          continue;
        }
        var f = findings[items[n]];
        [severity(f), f.line, f.group, f.heading, f.desc].forEach(function (t) { tr.appendChild(el("td", "", t)); });
        printed++;
      }
      if (printed < shown) {
        table.appendChild(el("tr")).appendChild(el("td", "", "\u2026 and " + (shown - printed).toLocaleString() +
          " more findings, not printed")).colSpan = 5;
      }
    });
    window.addEventListener("afterprint", function () { byId("f-print").textContent = ""; });
    apply();
  }

  // ---- site plan ---------------------------------------------------------
  var plan = byId("plan");
  if (plan) {
    var tip = byId("plan-tip");
    var marks = plan.querySelectorAll("g.marks path");
    for (var m = 0; m < marks.length; m++) marks[m].dataset.i = m;
    plan.addEventListener("mouseover", function (event) {
      var mark = event.target.closest("g.marks path");
      if (!mark) { tip.hidden = true; return; }
      tip.textContent = page.plan.names[Number(mark.dataset.i)];
      var box = mark.getBoundingClientRect(), frame = plan.parentNode.getBoundingClientRect();
      tip.style.left = (box.right - frame.left + 4) + "px";
      tip.style.top = (box.top - frame.top - 4) + "px";
      tip.hidden = false;
    });
    plan.addEventListener("mouseleave", function () { tip.hidden = true; });
    plan.addEventListener("click", function (event) {
      var mark = event.target.closest("g.marks path");
      if (!mark) return;
      var name = page.plan.names[Number(mark.dataset.i)];
      if (Object.prototype.hasOwnProperty.call(page.plan.logs, name)) location.hash = "log-" + page.plan.logs[name];
    });
  }
})();

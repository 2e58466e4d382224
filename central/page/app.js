"use strict";
// The centre's page: the whole state once, then its changes as server-sent events.

const Levels = {
  fire: "Пожар", attention: "Внимание", fault: "Неисправность",
  disabled: "Отключено", test: "Тест", normal: "Норма",
};
const Order = ["fire", "attention", "fault", "disabled", "test"];
const Rank = { normal: 0, test: 1, disabled: 2, fault: 3, attention: 4, fire: 5 };
const FeedRows = 200;

const stations = new Map();  // id: the station's summary
let revision = 0, sequence = 0, stream = null;
let openPanel = null;        // {station, serial} shown below the calls

function $(id) { return document.getElementById(id); }

function cell(row, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  row.appendChild(td);
  return td;
}

function two(n) { return String(n).padStart(2, "0"); }
function when(ms) {
  if (!ms) return "";
  const d = new Date(ms);
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()} ` +
         `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

// Colours travel with red in the low byte, as the station's grid keeps them.
function colour(value) {
  const r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF;
  return "#" + [r, g, b].map(v => v.toString(16).padStart(2, "0")).join("");
}

function countsText(counts) {
  return Order.filter(w => counts && counts[w]).map(w => `${Levels[w]} ${counts[w]}`).join(" · ");
}

function showCounts(counts) {
  const box = $("counts");
  box.textContent = "";
  for (const w of Order) {
    const span = document.createElement("span");
    span.className = "count lvl-" + w;
    span.dataset.level = w;
    span.textContent = `${Levels[w]} ${(counts && counts[w]) || 0}`;
    box.appendChild(span);
  }
}

function stationRow(s) {
  const tr = document.createElement("tr");
  tr.dataset.station = s.id;
  tr.dataset.level = s.level;
  tr.dataset.presence = s.presence;
  tr.className = "lvl-" + s.level;
  cell(tr, s.id);
  const state = s.presence === "online" ? "на связи с " + when(s.since_ms)
              : s.presence === "offline" ? "нет связи с " + when(s.since_ms) : "неизвестно";
  cell(tr, state, s.presence === "offline" ? "offline" : "");
  cell(tr, Levels[s.level] || s.level);
  cell(tr, countsText(s.counts));
  const panels = cell(tr, "");
  for (const p of s.panels) {
    const chip = document.createElement("span");
    chip.className = "chip lvl-" + p.level;
    chip.dataset.serial = p.serial;
    chip.dataset.link = p.link_lost ? "down" : "up";
    chip.textContent = p.serial + (p.link_lost ? " (нет связи)" : "");
    chip.title = Levels[p.level] || p.level;
    chip.addEventListener("click", () => showPanel(s.id, p.serial));
    panels.appendChild(chip);
  }
  return tr;
}

function showStations() {
  const body = $("stations").tBodies[0];
  const sorted = [...stations.values()].sort((a, b) =>
    b.rank - a.rank || (a.presence === "offline" ? 0 : 1) - (b.presence === "offline" ? 0 : 1) ||
    (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const rows = document.createDocumentFragment();
  for (const s of sorted) {
    if (!s.row || s.row.dataset.rev !== String(s.rev)) {
      s.row = stationRow(s);
      s.row.dataset.rev = s.rev;
    }
    rows.appendChild(s.row);
  }
  body.replaceChildren(rows);
  $("station-count").textContent = `(${stations.size})`;
}

function acknowledge(call) {
  const user = $("operator").value.trim();
  if (!user) { $("operator").focus(); return; }
  localStorage.setItem("operator", user);
  fetch("/api/ack", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ station: call.station, element: call.element, serial: call.serial,
                           number: call.number, user }),
  });
}

function showCalls(calls) {
  const rows = document.createDocumentFragment();
  for (const c of calls) {
    const tr = document.createElement("tr");
    tr.className = `call lvl-${c.level}${c.acknowledged ? "" : " unacked"}${c.current ? "" : " stale"}`;
    Object.assign(tr.dataset, { station: c.station, serial: c.serial, element: c.element,
                                number: c.number, level: c.level, acked: c.acknowledged });
    cell(tr, (Levels[c.level] || c.level) + (c.cleared ? " (снято)" : ""));
    cell(tr, c.station);
    cell(tr, c.element === "station" ? "" : String(c.serial));
    cell(tr, c.name);
    cell(tr, c.text + (c.current ? "" : " (нет связи)"));
    cell(tr, when(c.first_ms));
    cell(tr, c.acknowledged ? "да" : "");
    const td = cell(tr, "");
    if (!c.acknowledged) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "ack";
      button.textContent = "Квитировать";
      button.addEventListener("click", () => acknowledge(c));
      td.appendChild(button);
    }
    rows.appendChild(tr);
  }
  $("calls").tBodies[0].replaceChildren(rows);
  $("call-count").textContent = `(${calls.length})`;
}

// The station's own time, as it wrote it: "2025-12-17 22:33:20 +03:00".
function stationTime(t) { return String(t).replace("T", " ").replace(/\.\d+/, " "); }

function recordRow(r) {
  const tr = document.createElement("tr");
  tr.dataset.key = `${r.station}/${r.journal}/${r.id}`;
  tr.dataset.utc = r.utc_ms;
  cell(tr, stationTime(r.time));
  cell(tr, r.station);
  cell(tr, String(r.serial));
  cell(tr, r.text);
  return tr;
}

function showRecords(records) {
  if (!records.length) return;
  const body = $("events").tBodies[0];
  const shown = Date.now();
  const rows = document.createDocumentFragment();
  for (let i = records.length - 1; i >= 0; --i) {
    if (records[i].seq <= sequence) continue;
    const tr = recordRow(records[i]);
    tr.dataset.shown = shown;  // when the page showed it, against the station's time
    rows.appendChild(tr);
  }
  body.insertBefore(rows, body.firstChild);
  while (body.rows.length > FeedRows) body.deleteRow(-1);
}

function showLink(id, ok, text) {
  const e = $(id);
  e.textContent = text;
  e.classList.toggle("down", !ok);
  e.dataset.ok = ok;
}

function apply(state) {
  if (state.broker)
    showLink("broker", state.broker.connected,
             state.broker.connected ? "брокер на связи" : "нет связи с брокером" +
             (state.broker.reason ? ` (${state.broker.reason})` : ""));
  if (state.store)
    showLink("store", state.store.ok, state.store.ok ? "" : `хранилище недоступно (${state.store.reason})`);
  for (const s of state.stations) stations.set(s.id, s);
  if (state.stations.length) showStations();
  if (state.calls) { showCalls(state.calls); showCounts(state.counts); }
  showRecords(state.records);
  if (openPanel && state.stations.some(s => s.id === openPanel.station)) showPanel(openPanel.station, openPanel.serial);
  revision = state.rev;
  sequence = Math.max(sequence, state.seq);
  document.body.dataset.rev = revision;
}

function listen() {
  if (stream) stream.close();
  stream = new EventSource(`/api/stream?since=${revision}&seq=${sequence}`);
  stream.onmessage = e => apply(JSON.parse(e.data));
  // A lost stream is opened again from where the page is, not from where it began.
  stream.onerror = () => { stream.close(); setTimeout(listen, 1000); };
}

async function showPanel(station, serial) {
  openPanel = { station, serial };
  const reply = await fetch(`/api/panel?station=${encodeURIComponent(station)}&serial=${serial}`);
  if (!reply.ok) { $("panel-box").hidden = true; openPanel = null; return; }
  const p = await reply.json();
  $("panel-box").hidden = false;
  $("panel-box").dataset.station = station;
  $("panel-box").dataset.serial = serial;
  $("panel-title").textContent = `${station}: прибор ${p.serial} — ${Levels[p.level] || p.level}`;
  $("panel-state").textContent = `${p.mode_text}${p.lines_text ? "; " + p.lines_text : ""}` +
                                 (p.link_lost ? "; нет связи, последнее известное состояние" : "");
  const grid = (id, items, first) => {
    const rows = document.createDocumentFragment();
    for (const item of items) {
      const tr = document.createElement("tr");
      tr.style.backgroundColor = colour(item.back);
      tr.style.color = colour(item.fore);
      for (const text of first(item)) cell(tr, text);
      rows.appendChild(tr);
    }
    $(id).tBodies[0].replaceChildren(rows);
  };
  grid("zones", p.zones, z => [String(z.zone).padStart(3, "0"), z.text]);
  grid("devices", p.devices, d => [d.name, String(d.type), d.text]);
}

async function searchHistory(event) {
  if (event) event.preventDefault();
  const query = new URLSearchParams();
  for (const [name, value] of new FormData($("history-form")))
    if (String(value).trim()) query.set(name, String(value).trim());
  $("history-csv").href = "/api/history.csv?" + query;
  const reply = await fetch("/api/history?" + query);
  const body = await reply.json();
  if (!reply.ok) { $("history-error").textContent = body.error || reply.status; return; }
  $("history-error").textContent = "";
  const rows = document.createDocumentFragment();
  for (const r of body) rows.appendChild(recordRow(r));
  $("history").tBodies[0].replaceChildren(rows);
}

async function start() {
  $("operator").value = localStorage.getItem("operator") || "";
  $("panel-close").addEventListener("click", () => { openPanel = null; $("panel-box").hidden = true; });
  $("history-form").addEventListener("submit", searchHistory);
  showCounts({});
  const reply = await fetch("/api/state");
  apply(await reply.json());
  listen();
}

start();

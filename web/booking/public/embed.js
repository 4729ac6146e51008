/*
 * Booking loader for marina web sites. Include it from the booking server and mark containers:
 *   <div data-vorlo="marina-slug" data-lang="en" data-title="Book a berth" data-height="720"></div>
 *   <script src="https://booking.example/embed.js" async></script>
 * Each container gets a frame of the marina's booking page. The frame reports its height and
 * progress by messages; progress reaches the page as a bubbling "vorlo:booking" event on the
 * container, with detail {type: "step", step} or {type: "booked", reference}.
 */
(function () {
  "use strict";
  if (window.VorloBooking) return;

  var SLUG = /^[a-z0-9-]{3,63}$/;
  var LANG = /^[a-z]{2}$/;
  var script = document.currentScript;
  var origin = null;
  try {
    var src = new URL(script && script.src ? script.src : "", window.location.href);
    if ((src.protocol === "http:" || src.protocol === "https:") && !src.username && !src.password) {
      origin = src.protocol + "//" + src.host;
    }
  } catch (e) {
    origin = null;
  }
  if (!origin) return;

  var frames = [];

  function mountOne(el) {
    if (el.getAttribute("data-vorlo-mounted") === "1") return;
    var slug = el.getAttribute("data-vorlo") || "";
    if (!SLUG.test(slug)) return;
    el.setAttribute("data-vorlo-mounted", "1");
    var params = new URLSearchParams();
    params.set("embed", "1");
    params.set("parent", window.location.origin);
    var lang = el.getAttribute("data-lang");
    if (lang && LANG.test(lang)) params.set("lang", lang);
    var height = parseInt(el.getAttribute("data-height") || "", 10);
    if (!(height > 0)) height = 640;
    var frame = document.createElement("iframe");
    frame.src = origin + "/b/" + slug + "?" + params.toString();
    frame.title = el.getAttribute("data-title") || "Prenotazione posto barca";
    frame.allow = "payment";
    frame.setAttribute("frameborder", "0");
    frame.setAttribute("scrolling", "no");
    frame.style.border = "0";
    frame.style.width = "100%";
    frame.style.height = height + "px";
    el.appendChild(frame);
    frames.push({ frame: frame, container: el });
  }

  function scan() {
    var list = document.querySelectorAll("[data-vorlo]");
    for (var i = 0; i < list.length; i++) mountOne(list[i]);
  }

  function entryFor(source) {
    for (var i = 0; i < frames.length; i++) {
      if (frames[i].frame.contentWindow === source) return frames[i];
    }
    return null;
  }

  function announce(container, detail) {
    container.dispatchEvent(new CustomEvent("vorlo:booking", { bubbles: true, detail: detail }));
  }

  window.addEventListener("message", function (event) {
    if (event.origin !== origin) return;
    var entry = entryFor(event.source);
    if (!entry) return;
    var data = event.data;
    if (!data || typeof data !== "object") return;
    if (data.type === "vorlo:resize" && typeof data.height === "number") {
      var h = Math.round(data.height);
      if (h >= 200 && h <= 20000) entry.frame.style.height = h + "px";
    } else if (data.type === "vorlo:step" && typeof data.step === "string") {
      announce(entry.container, { type: "step", step: data.step.slice(0, 32) });
    } else if (data.type === "vorlo:booked" && typeof data.reference === "string") {
      announce(entry.container, { type: "booked", reference: data.reference.slice(0, 16) });
    }
  });

  window.VorloBooking = { mount: scan };
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", scan);
  } else {
    scan();
  }
})();

// The card provider's test double on a loopback port: the provider's REST operations the
// server calls (checkout sessions, refunds, payment intents) and the hosted checkout page the
// guest is sent to. Paying there delivers the provider's signed webhook to the server and
// sends the browser back to the success address, as the real provider does.
import { createHmac } from "node:crypto";
import { createServer, type IncomingMessage, type Server as HttpServer } from "node:http";
import type { AddressInfo } from "node:net";

export const WEBHOOK_SECRET = "whsec_web_e2e";

interface Session {
  id: string;
  form: URLSearchParams;
  paid: boolean;
}

export interface CheckoutProvider {
  /** The address the server's card driver calls instead of the provider's API. */
  base: string;
  /** Where the server listens, for the webhook; set once the server is up. */
  server?: string;
  /** The forms of the provider calls so far, keyed by their path. */
  calls: { method: string; path: string; form: URLSearchParams }[];
  close: () => Promise<void>;
}

function bodyOf(req: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let b = "";
    req.on("data", (d: Buffer) => (b += d.toString()));
    req.on("end", () => resolve(b));
  });
}

const now = () => Math.floor(Date.now() / 1000);

function sessionObject(s: Session, base: string) {
  const paid = s.paid;
  return {
    id: s.id,
    object: "checkout.session",
    mode: "payment",
    status: paid ? "complete" : "open",
    payment_status: paid ? "paid" : "unpaid",
    amount_total: Number(s.form.get("line_items[0][price_data][unit_amount]") ?? 0),
    currency: "eur",
    url: `${base}/checkout/${s.id}`,
    expires_at: now() + 3600,
    ...(paid ? { payment_intent: `pi_${s.id}` } : {}),
    metadata: { marina_id: s.form.get("metadata[marina_id]") ?? "", intent_id: s.form.get("metadata[intent_id]") ?? "" },
  };
}

const page = (title: string, body: string) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width"><title>${title}</title></head><body><main><h1>${title}</h1>${body}</main></body></html>`;

const escape = (s: string) => s.replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);

export async function startCheckoutProvider(): Promise<CheckoutProvider> {
  const sessions = new Map<string, Session>();
  let n = 0;
  const provider: CheckoutProvider = { base: "", calls: [], close: () => Promise.resolve() };

  const deliver = async (s: Session) => {
    const object = sessionObject(s, provider.base);
    const body = JSON.stringify({ id: `evt_${s.id}`, type: "checkout.session.completed", created: now(), data: { object } });
    const t = String(now());
    const v1 = createHmac("sha256", WEBHOOK_SECRET).update(`${t}.${body}`).digest("hex");
    const res = await fetch(`${provider.server}/webhooks/payments/stripe/${object.metadata.marina_id}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "Stripe-Signature": `t=${t},v1=${v1}` },
      body,
    });
    if (!res.ok) throw new Error(`webhook refused: ${res.status} ${await res.text()}`);
  };

  const http: HttpServer = createServer((req, res) => {
    void (async () => {
      const url = new URL(req.url ?? "/", provider.base);
      const raw = await bodyOf(req);
      const form = new URLSearchParams(req.method === "GET" ? url.search : raw);
      const json = (o: unknown) => {
        res.setHeader("Content-Type", "application/json");
        res.end(JSON.stringify(o));
      };
      if (url.pathname.startsWith("/v1/")) provider.calls.push({ method: req.method ?? "", path: url.pathname, form });
      let m: RegExpExecArray | null;
      if (req.method === "POST" && url.pathname === "/v1/checkout/sessions") {
        const s: Session = { id: `cs_web_${++n}`, form, paid: false };
        sessions.set(s.id, s);
        return json(sessionObject(s, provider.base));
      }
      if ((m = /^\/v1\/checkout\/sessions\/([^/]+)$/.exec(url.pathname))) {
        const s = sessions.get(m[1]!);
        if (!s) {
          res.statusCode = 404;
          return json({ error: { type: "invalid_request_error", code: "resource_missing" } });
        }
        return json(sessionObject(s, provider.base));
      }
      if (req.method === "POST" && url.pathname === "/v1/refunds") {
        return json({ id: `re_web_${++n}`, object: "refund", status: "succeeded", amount: Number(form.get("amount") ?? 0), currency: "eur", created: now() });
      }
      if ((m = /^\/v1\/payment_intents\/([^/]+)(?:\/(capture|cancel))?$/.exec(url.pathname))) {
        return json({ id: m[1], object: "payment_intent", status: m[2] === "cancel" ? "canceled" : "succeeded", currency: "eur", created: now() });
      }
      // The hosted checkout page and its buttons.
      if ((m = /^\/checkout\/([^/]+)$/.exec(url.pathname)) && req.method === "GET") {
        const s = sessions.get(m[1]!);
        if (!s) {
          res.statusCode = 404;
          return res.end(page("Unknown checkout", ""));
        }
        const cents = Number(s.form.get("line_items[0][price_data][unit_amount]") ?? 0);
        res.setHeader("Content-Type", "text/html; charset=utf-8");
        return res.end(
          page(
            "Test checkout",
            `<p data-testid="checkout-what">${escape(s.form.get("line_items[0][price_data][product_data][name]") ?? "")}</p>` +
              `<p data-testid="checkout-amount">${(cents / 100).toFixed(2)} ${escape((s.form.get("line_items[0][price_data][currency]") ?? "").toUpperCase())}</p>` +
              `<form method="post" action="/checkout/${s.id}/pay"><button type="submit">Pay</button></form>` +
              `<form method="post" action="/checkout/${s.id}/cancel"><button type="submit">Cancel payment</button></form>`,
          ),
        );
      }
      if ((m = /^\/checkout\/([^/]+)\/(pay|cancel)$/.exec(url.pathname)) && req.method === "POST") {
        const s = sessions.get(m[1]!);
        if (!s) {
          res.statusCode = 404;
          return res.end();
        }
        if (m[2] === "pay") {
          s.paid = true;
          await deliver(s);
        }
        res.statusCode = 303;
        res.setHeader("Location", (m[2] === "pay" ? s.form.get("success_url") : s.form.get("cancel_url")) ?? "/");
        return res.end();
      }
      res.statusCode = 404;
      json({ error: { type: "invalid_request_error", code: "resource_missing" } });
    })().catch((err: unknown) => {
      res.statusCode = 500;
      res.end(String(err));
    });
  });
  await new Promise<void>((r) => http.listen(0, "127.0.0.1", r));
  provider.base = `http://127.0.0.1:${(http.address() as AddressInfo).port}`;
  provider.close = () => new Promise<void>((r) => http.close(() => r()));
  return provider;
}

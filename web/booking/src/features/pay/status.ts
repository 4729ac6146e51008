// Which sentence tells the customer where a payment request stands and how it can be paid.
export interface PayFacts {
  amount_cents: number;
  online: boolean;
  methods: readonly string[];
  bank?: unknown;
}

/** The key under "pay.status" for a request's status and what its page offers. */
export function statusKey(status: string, p: PayFacts): string {
  if (status !== "open") return status;
  if (p.amount_cents <= 0) return "nothing";
  const online = p.online && p.methods.length > 0;
  if (online) return p.bank ? "open" : "openOnline";
  return p.bank ? "openBank" : "openCall";
}

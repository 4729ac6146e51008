// What the settings' desk list of online bookings keeps in its URL: the status shown and the open booking.
import { compact, oneOf, searchText } from "@vorlo/shared/format/searchParams";

export const ONLINE_STATUSES = ["held", "pending_payment", "awaiting_approval", "confirmed", "arrived", "departed", "cancelled", "expired", "no_show"] as const;
export type OnlineStatus = (typeof ONLINE_STATUSES)[number];

export interface BookingsSearch {
  status?: OnlineStatus;
  booking?: string;
  cursor?: string;
}

export function validateBookingsSearch(raw: Record<string, unknown>): BookingsSearch {
  return compact({ status: oneOf(ONLINE_STATUSES, raw.status), booking: searchText(raw.booking), cursor: searchText(raw.cursor) });
}

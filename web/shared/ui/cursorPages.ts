// The pages of a list the server pages by cursor. The current cursor lives in the URL (a link
// opens the same page); the cursors of the pages before it are remembered while the list is open,
// and forgotten when its filters change.
import { useEffect, useRef, useState } from "react";

export interface CursorPages {
  /** The cursor to ask the server with; undefined on the first page. */
  cursor: string | undefined;
  page: number;
  next: (nextCursor: string) => void;
  previous: () => void;
}

export function useCursorPages(
  cursor: string | undefined,
  setCursor: (c: string | undefined) => void,
  filtersKey: string,
): CursorPages {
  const [before, setBefore] = useState<(string | undefined)[]>([]);
  const lastFilters = useRef(filtersKey);
  useEffect(() => {
    if (lastFilters.current === filtersKey) return;
    lastFilters.current = filtersKey;
    setBefore([]);
    if (cursor !== undefined) setCursor(undefined);
  }, [filtersKey, cursor, setCursor]);
  return {
    cursor,
    page: cursor === undefined ? 1 : before.length + 1,
    next: (c) => {
      setBefore((b) => [...b, cursor]);
      setCursor(c);
    },
    previous: () => {
      const prev = before.at(-1);
      setBefore((b) => b.slice(0, -1));
      setCursor(prev);
    },
  };
}

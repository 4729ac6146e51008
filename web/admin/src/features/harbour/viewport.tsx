// What the map's two pictures (the live map and the editor) share: the size of their box, the
// zoom kept as a view (buttons, the keyboard and the wheel at the pointer) and the zoom buttons.
import { ActionIcon, Group, Paper } from "@mantine/core";
import { IconFocusCentered, IconMinus, IconPlus } from "@tabler/icons-react";
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { zoomAt, type View } from "./geometry";

export function useBoxSize(ref: RefObject<HTMLDivElement | null>): { width: number; height: number } {
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const el = ref.current;
    if (el === null) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return size;
}

/**
 * The view the user zoomed or moved to (undefined: the fitted one), and zooming by a factor
 * about a point of the box (its centre by default), between `kMin` and `kMax`. The wheel over
 * the box zooms at the pointer; it is listened to without `passive` so the page stays put.
 */
export function useZoom(
  box: RefObject<HTMLDivElement | null>,
  size: { width: number; height: number },
  fitted: View | undefined,
  kMin: number,
  kMax: number,
) {
  const [view, setView] = useState<View | undefined>(undefined);
  const zoomBy = useCallback(
    (factor: number, cx?: number, cy?: number) =>
      setView((cur) => {
        const base = cur ?? fitted;
        return base === undefined ? cur : zoomAt(base, factor, cx ?? size.width / 2, cy ?? size.height / 2, kMin, kMax);
      }),
    [fitted, size.width, size.height, kMin, kMax],
  );
  useEffect(() => {
    const el = box.current;
    if (el === null) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const r = el.getBoundingClientRect();
      zoomBy(Math.exp(-e.deltaY * (e.deltaMode === 1 ? 0.05 : 0.0015)), e.clientX - r.left, e.clientY - r.top);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [box, zoomBy]);
  return { view, setView, zoomBy };
}

/** Zoom in, zoom out and the whole map again. */
export function ZoomControls({ zoomBy, onFit }: { zoomBy: (factor: number) => void; onFit: () => void }) {
  const { t } = useTranslation();
  return (
    <Paper className="hm-zoom" shadow="xs" p={4} withBorder>
      <Group gap={4} wrap="nowrap">
        <ActionIcon variant="subtle" color="dark" aria-label={t("harbour.map.zoomIn")} onClick={() => zoomBy(1.4)}>
          <IconPlus size={18} />
        </ActionIcon>
        <ActionIcon variant="subtle" color="dark" aria-label={t("harbour.map.zoomOut")} onClick={() => zoomBy(1 / 1.4)}>
          <IconMinus size={18} />
        </ActionIcon>
        <ActionIcon variant="subtle" color="dark" aria-label={t("harbour.map.fit")} onClick={onFit}>
          <IconFocusCentered size={18} />
        </ActionIcon>
      </Group>
    </Paper>
  );
}

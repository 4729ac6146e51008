// The map's places as a table: the same berths, states and occupants as the picture, for
// reading down a column or with a screen reader; a row opens the berth's panel.
import { Text } from "@mantine/core";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { MOVEMENT_LOOK, STATE_LOOK, stateBackground } from "@vorlo/shared/ui/occupancy";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import type { DayElement } from "./api";
import type { Place } from "./geometry";
import { metres, stateOf } from "./looks";

interface Row {
  place: Place;
  element: DayElement | undefined;
}

export function PlaceList(props: {
  places: readonly Place[];
  elements: readonly DayElement[] | undefined;
  highlight?: ReadonlySet<string>;
  loading: boolean;
  label: string;
  onOpen: (id: string) => void;
}) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const rows = useMemo(() => {
    const byId = new Map((props.elements ?? []).map((e) => [e.resource_id, e]));
    return props.places
      .filter((p) => props.highlight === undefined || props.highlight.has(p.id))
      .map((p) => ({ place: p, element: byId.get(p.id) }));
  }, [props.places, props.elements, props.highlight]);

  const columns = useMemo<Column<Row>[]>(
    () => [
      {
        id: "code",
        header: t("harbour.list.code"),
        cell: (r) => (
          <Text fw={600} size="sm">
            {r.place.code}
          </Text>
        ),
      },
      {
        id: "state",
        header: t("harbour.list.state"),
        cell: (r) => {
          const s = stateOf(r.element);
          return (
            <span style={{ display: "inline-flex", alignItems: "center", gap: 6, whiteSpace: "nowrap" }}>
              <span
                aria-hidden
                style={{
                  width: 14,
                  height: 11,
                  border: `1.5px solid ${STATE_LOOK[s].stroke}`,
                  background: stateBackground(s),
                  display: "inline-block",
                }}
              />
              {t(`occupancy.states.${s}`)}
              {r.element?.arrival_today === true && (
                <span style={{ color: MOVEMENT_LOOK.arriving.color }} title={t("occupancy.movements.arriving")}>
                  {MOVEMENT_LOOK.arriving.symbol}
                  <span className="hm-hidden">{t("occupancy.movements.arriving")}</span>
                </span>
              )}
              {r.element?.departure_today === true && (
                <span style={{ color: MOVEMENT_LOOK.leaving.color }} title={t("occupancy.movements.leaving")}>
                  {MOVEMENT_LOOK.leaving.symbol}
                  <span className="hm-hidden">{t("occupancy.movements.leaving")}</span>
                </span>
              )}
            </span>
          );
        },
      },
      {
        id: "size",
        header: t("harbour.list.size"),
        cell: (r) => (
          <span className="hm-nowrap">
            {t("harbour.panel.dimensionsValue", { length: metres(r.place.lengthCm, lang), width: metres(r.place.widthCm, lang) })}
          </span>
        ),
        wide: true,
      },
      { id: "vessel", header: t("harbour.panel.vessel"), cell: (r) => <span className="hm-nowrap">{r.element?.vessel?.name ?? ""}</span> },
      {
        id: "customer",
        header: t("harbour.panel.customer"),
        cell: (r) => <span className="hm-nowrap">{r.element?.customer?.display_name ?? ""}</span>,
        wide: true,
      },
      {
        id: "contract",
        header: t("harbour.panel.contract"),
        cell: (r) => <span className="hm-nowrap">{r.element?.contract?.code ?? ""}</span>,
        wide: true,
      },
      {
        id: "anomalies",
        header: t("harbour.panel.anomalies"),
        align: "right",
        cell: (r) =>
          (r.element?.anomalies.length ?? 0) > 0 ? (
            <Text c="red.9" size="sm">
              {r.element?.anomalies.length}
            </Text>
          ) : (
            ""
          ),
        wide: true,
      },
    ],
    [t, lang],
  );

  return (
    <div className="hm-list" tabIndex={0} role="region" aria-label={props.label}>
      <DataTable
        label={props.label}
        columns={columns}
        rows={rows}
        rowKey={(r) => r.place.id}
        loading={props.loading}
        onOpen={(r) => props.onOpen(r.place.id)}
        rowName={(r) => r.place.code}
        empty={{ title: t("harbour.list.empty") }}
      />
    </div>
  );
}

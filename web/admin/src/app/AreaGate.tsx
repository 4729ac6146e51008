// Shows an area's page only to a principal whose permissions in the marina grant it.
import { Alert } from "@mantine/core";
import { getRouteApi } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { MeMarina } from "../features/account/api";
import { AREAS } from "./areas";

const marinaRoute = getRouteApi("/_signed/$marina");

export function AreaGate({ area, children }: { area: string; children: (m: MeMarina) => ReactNode }) {
  const { t } = useTranslation();
  const { marina } = marinaRoute.useRouteContext();
  const def = AREAS.find((a) => a.id === area);
  const granted = def !== undefined && def.permissions.some((p) => (marina.permissions as readonly string[]).includes(p));
  if (!granted) {
    return (
      <Alert color="yellow" variant="light" title={t(`areas.${area}.title`)}>
        {t("areaHidden")}
      </Alert>
    );
  }
  return <>{children(marina)}</>;
}

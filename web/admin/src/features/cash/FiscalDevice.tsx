// Whether the marina's fiscal printer can be reached: shown only where the documents go through
// the desktop bridge, from the peripherals of the desktop this window runs in.
import { Text } from "@mantine/core";
import type { Api } from "@vorlo/shared/api/client";
import { useTranslation } from "react-i18next";
import { useBridgeStatus, useFiscalDriver } from "./api";
import { StateMark } from "./common";

/** "connected", "away", or undefined when the marina issues its documents without the bridge. */
export function useFiscalDevice(api: Api, marinaId: string): "connected" | "away" | undefined {
  const driver = useFiscalDriver(api, marinaId);
  const bridged = driver.data === "bridge";
  const status = useBridgeStatus(api, bridged);
  if (!bridged || status.isPending) return undefined;
  return status.data?.fiscal.ready === true ? "connected" : "away";
}

export function FiscalDeviceStatus({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const state = useFiscalDevice(api, marinaId);
  if (state === undefined) return null;
  return (
    <Text size="sm" data-testid="fiscal-device" role="status">
      {t("cash.device.label")} <StateMark state={state}>{t(`cash.device.${state}`)}</StateMark>
    </Text>
  );
}

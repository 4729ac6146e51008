// Paired devices: a pairing code (and its QR) for a new device such as the dock phone, the list
// of paired devices, revoking one.
import { Alert, Badge, Button, Code, Group, Image, Modal, Stack, Text } from "@mantine/core";
import { IconDeviceMobilePlus } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { createPairingCode, keys, useDevices, useRevokeDevice, type Device, type PairingCode } from "./api";
import { RevokeButton, RevokeConfirm, SectionHead, useInstant } from "./parts";

function PairingDialog({ code, onClose }: { code: PairingCode | undefined; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const m = "settings.devices";
  const until = code ? new Intl.DateTimeFormat(i18n.language, { timeStyle: "short" }).format(new Date(code.expires_at)) : "";
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={code !== undefined}
      onClose={onClose}
      title={t(`${m}.pairTitle`)}
      centered
      closeOnClickOutside={false}
    >
      {code && (
        <Stack gap="sm">
          <Text size="sm">{t(`${m}.pairIntro`, { when: until })}</Text>
          {/* The server's SVG is shown as an image: an image cannot run script. */}
          <Group justify="center">
            <Image
              src={`data:image/svg+xml;charset=utf-8,${encodeURIComponent(code.qr_svg)}`}
              alt={t(`${m}.qr`)}
              w={208}
              h={208}
              bg="white"
            />
          </Group>
          <Text size="sm" fw={600}>
            {t(`${m}.code`)}
          </Text>
          <Code block fz="xl" ta="center" data-testid="pairing-code" style={{ letterSpacing: "0.2em" }}>
            {code.code}
          </Code>
          <Text size="xs" c="gray.7">
            {t(`${m}.link`)}
          </Text>
          <Code block style={{ wordBreak: "break-all", whiteSpace: "pre-wrap" }}>
            {code.pair_url}
          </Code>
          {code.fingerprint && (
            <Text size="xs" c="gray.7">
              {t(`${m}.fingerprint`, { value: code.fingerprint })}
            </Text>
          )}
          {!code.reachable && (
            <Alert color="orange" variant="light">
              {t(`${m}.unreachable`)}
            </Alert>
          )}
          <Group justify="flex-end">
            <Button onClick={onClose}>{t("common.close")}</Button>
          </Group>
        </Stack>
      )}
    </Modal>
  );
}

export function DevicesSection({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const list = useDevices(api, marinaId);
  const revoke = useRevokeDevice(api, marinaId);
  const action = useActionKey();
  const instant = useInstant();
  // The pairing code is a one-time credential: it lives only in this state while its dialog is open.
  const [code, setCode] = useState<PairingCode | undefined>();
  const [busy, setBusy] = useState(false);
  const [revoking, setRevoking] = useState<Device | undefined>();
  const m = "settings.devices";

  const columns: Column<Device>[] = [
    {
      id: "name",
      header: t(`${m}.name`),
      cell: (d) => (
        <div>
          <Text size="sm" fw={600}>
            {d.name}
          </Text>
          <Text size="xs" c="gray.7">
            {d.platform} · {d.app_version}
          </Text>
        </div>
      ),
    },
    { id: "kind", header: t(`${m}.kind`), wide: true, cell: (d) => t(`${m}.kinds.${d.kind}`) },
    { id: "user", header: t(`${m}.user`), cell: (d) => d.user.name },
    { id: "token", header: t(`${m}.token`), wide: true, cell: (d) => <Code>{d.token_prefix}…</Code> },
    { id: "used", header: t(`${m}.lastUsed`), wide: true, cell: (d) => instant(d.last_used_at) },
    {
      id: "status",
      header: t(`${m}.status`),
      cell: (d) => (
        <Badge variant="filled" color={d.revoked_at ? "gray.7" : "teal.9"}>
          {d.revoked_at ? t(`${m}.revoked`) : t(`${m}.active`)}
        </Badge>
      ),
    },
    {
      id: "actions",
      header: "",
      align: "right",
      cell: (d) =>
        d.revoked_at ? null : <RevokeButton name={d.name} onClick={() => setRevoking(d)} />,
    },
  ];

  return (
    <Stack gap="md">
      <SectionHead
        intro={t(`${m}.intro`)}
        action={
        <Button
          leftSection={<IconDeviceMobilePlus size={16} aria-hidden />}
          loading={busy}
          onClick={async () => {
            setBusy(true);
            try {
              setCode(await action.run((key) => createPairingCode(api, marinaId, key)));
            } catch (err) {
              handleProblem(t, err);
            } finally {
              setBusy(false);
            }
          }}
        >
          {t(`${m}.pair`)}
        </Button>
        }
      />
      <div className="vorlo-settings-table">
        <DataTable
          label={t("settings.sections.devices")}
          columns={columns}
          rows={list.data?.items}
          rowKey={(d) => d.id}
          loading={list.isPending}
          error={list.error}
          onRetry={() => void list.refetch()}
          empty={{ title: t(`${m}.empty`), hint: t(`${m}.emptyHint`) }}
          rowTone={(d) => (d.revoked_at ? "muted" : undefined)}
        />
      </div>
      <PairingDialog
        code={code}
        onClose={() => {
          setCode(undefined);
          void qc.invalidateQueries({ queryKey: keys.devices(marinaId) });
        }}
      />
      <RevokeConfirm texts={m} record={revoking} revoke={revoke} onClose={() => setRevoking(undefined)} />
    </Stack>
  );
}

// The marina's API keys: create one (its secret shown once, then only its prefix), list, revoke.
import { Badge, Button, Code, Group, Modal, MultiSelect, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconPlus } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { createApiKey, keys, useApiKeys, useRevokeApiKey, type ApiKey, type Permission } from "./api";
import { handleFormProblem, RevokeButton, RevokeConfirm, SecretOnce, SectionHead, useInstant } from "./parts";

/** Permissions an API key may never carry. */
const NEVER_ON_KEYS: readonly string[] = ["users.manage", "organization.manage"];

/** The scopes a user may give a key: what they hold themselves, less what keys may never carry. */
export function grantableScopes(held: readonly string[]): Permission[] {
  return held.filter((p) => !NEVER_ON_KEYS.includes(p)) as Permission[];
}

export type KeyState = "active" | "revoked" | "expired";

export function keyState(k: ApiKey, now: Date): KeyState {
  if (k.revoked_at) return "revoked";
  if (k.expires_at && new Date(k.expires_at) <= now) return "expired";
  return "active";
}

function CreateDialog(props: {
  api: Api;
  marinaId: string;
  held: readonly string[];
  opened: boolean;
  onClose: () => void;
  onSecret: (secret: string) => void;
}) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const action = useActionKey();
  const [busy, setBusy] = useState(false);
  const form = useForm({
    initialValues: { name: "", scopes: [] as string[], expires: "" },
    validate: {
      name: (v) => (v.trim() ? null : t("settings.required")),
      scopes: (v) => (v.length > 0 ? null : t("settings.apiKeys.scopesHint")),
    },
  });
  const m = "settings.apiKeys";
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={props.opened}
      onClose={props.onClose}
      title={t(`${m}.createTitle`)}
      centered
      size="lg"
    >
      <form
        className="vorlo-settings-form"
        noValidate
        onSubmit={form.onSubmit(async (v) => {
          setBusy(true);
          try {
            const created = await action.run((key) =>
              createApiKey(props.api, props.marinaId, key, {
                name: v.name.trim(),
                scopes: v.scopes as Permission[],
                // The key ends with the last day chosen, in the user's own zone.
                expires_at: v.expires ? new Date(`${v.expires}T23:59:59`).toISOString() : undefined,
              }),
            );
            form.reset();
            props.onClose();
            props.onSecret(created.secret);
            await qc.invalidateQueries({ queryKey: keys.apiKeys(props.marinaId) });
          } catch (err) {
            handleFormProblem(t, err, {
              fields: ["name", "scopes", "expires_at"],
              byType: { invalid_scope: { field: "scopes", text: "settings.errors.invalidScope" } },
              setFieldErrors: (e) => form.setErrors({ ...e, expires: e.expires_at }),
            });
          } finally {
            setBusy(false);
          }
        })}
      >
        <Stack gap="sm">
          <TextInput
            label={t(`${m}.name`)}
            description={t(`${m}.nameHint`)}
            required
            data-autofocus
            {...form.getInputProps("name")}
          />
          <MultiSelect
            label={t(`${m}.scopes`)}
            description={t(`${m}.scopesHint`)}
            required
            searchable
            clearable
            data={grantableScopes(props.held).map((p) => ({ value: p, label: `${t(`settings.permissions.${p}`)} (${p})` }))}
            {...form.getInputProps("scopes")}
          />
          <TextInput
            label={t(`${m}.expires`)}
            description={t(`${m}.expiresHint`)}
            type="date"
            {...form.getInputProps("expires")}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={busy}>
              {t("settings.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function ApiKeysSection({ api, marinaId, held }: { api: Api; marinaId: string; held: readonly string[] }) {
  const { t } = useTranslation();
  const list = useApiKeys(api, marinaId);
  const revoke = useRevokeApiKey(api, marinaId);
  const instant = useInstant();
  const [creating, setCreating] = useState(false);
  // The one place the new secret lives, until its dialog closes.
  const [secret, setSecret] = useState<string | undefined>();
  const [revoking, setRevoking] = useState<ApiKey | undefined>();
  const m = "settings.apiKeys";
  const now = new Date();

  const columns: Column<ApiKey>[] = [
    {
      id: "name",
      header: t(`${m}.name`),
      cell: (k) => (
        <Text size="sm" fw={600}>
          {k.name}
        </Text>
      ),
    },
    { id: "prefix", header: t(`${m}.prefix`), cell: (k) => <Code>{k.prefix}…</Code> },
    {
      id: "scopes",
      header: t(`${m}.scopes`),
      wide: true,
      cell: (k) => (
        <Text size="xs" c="gray.8" maw={320}>
          {k.scopes.map((s) => t(`settings.permissions.${s}`, { defaultValue: s })).join(", ")}
        </Text>
      ),
    },
    {
      id: "status",
      header: t(`${m}.status`),
      cell: (k) => {
        const s = keyState(k, now);
        return (
          <Badge variant="filled" color={s === "active" ? "teal.9" : "gray.7"}>
            {t(`${m}.${s}`)}
          </Badge>
        );
      },
    },
    { id: "created", header: t(`${m}.created`), wide: true, cell: (k) => instant(k.created_at) },
    { id: "used", header: t(`${m}.lastUsed`), wide: true, cell: (k) => instant(k.last_used_at) },
    { id: "expires", header: t(`${m}.expires`), wide: true, cell: (k) => (k.expires_at ? instant(k.expires_at) : "—") },
    {
      id: "actions",
      header: "",
      align: "right",
      cell: (k) =>
        k.revoked_at ? null : <RevokeButton name={k.name} onClick={() => setRevoking(k)} />,
    },
  ];

  return (
    <Stack gap="md">
      <SectionHead
        intro={t(`${m}.intro`)}
        action={
        <Button leftSection={<IconPlus size={16} aria-hidden />} onClick={() => setCreating(true)}>
          {t(`${m}.create`)}
        </Button>
        }
      />
      <div className="vorlo-settings-table">
        <DataTable
          label={t("settings.sections.apiKeys")}
          columns={columns}
          rows={list.data?.items}
          rowKey={(k) => k.id}
          loading={list.isPending}
          error={list.error}
          onRetry={() => void list.refetch()}
          empty={{ title: t(`${m}.empty`), hint: t(`${m}.emptyHint`) }}
          rowTone={(k) => (keyState(k, now) === "active" ? undefined : "muted")}
        />
      </div>
      <CreateDialog
        api={api}
        marinaId={marinaId}
        held={held}
        opened={creating}
        onClose={() => setCreating(false)}
        onSecret={setSecret}
      />
      <SecretOnce
        title={t(`${m}.secretTitle`)}
        label={t(`${m}.secretLabel`)}
        warning={t(`${m}.secretWarning`)}
        done={t(`${m}.done`)}
        secret={secret}
        onClose={() => setSecret(undefined)}
      />
      <RevokeConfirm texts={m} record={revoking} revoke={revoke} onClose={() => setRevoking(undefined)} />
    </Stack>
  );
}

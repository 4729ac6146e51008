// The organisation behind the marina: its marinas (a new one, with its address on the web and its
// time zone, and archiving one after asking) and its owners, who hold every right in every marina
// of the organisation (one added by mail, one removed after asking).
import { Button, Group, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { StateBadge } from "@vorlo/shared/ui/StateBadge";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useArchiveMarina, useCreateMarina, useOrgMarinas, useOrgOwners, useOwnerStep, type Marina, type Member } from "./api";
import { Card } from "./MarinaSection";
import { Confirm, useInstant } from "./parts";

const KINDS = ["marina", "yard", "both"] as const;

/** The web address of a marina from its name: lower case, plain letters and digits joined by dashes. */
export function slugOf(name: string): string {
  return name
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 63);
}

function NewMarina({ api, organizationId, onClose }: { api: Api; organizationId: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const action = useActionKey();
  const create = useCreateMarina(api, organizationId, action);
  const [slugTouched, setSlugTouched] = useState(false);
  const o = "settings.organization";
  const form = useForm({
    initialValues: { name: "", slug: "", kind: "marina", timezone: "Europe/Rome", default_locale: i18n.language === "en" ? "en" : "it" },
    validate: {
      name: (v) => (v.trim() === "" ? t("settings.required") : null),
      slug: (v) => (/^[a-z0-9]+(-[a-z0-9]+)*$/.test(v) ? null : t(`${o}.slugInvalid`)),
    },
  });
  const zones = typeof Intl.supportedValuesOf === "function" ? Intl.supportedValuesOf("timeZone") : ["Europe/Rome"];
  return (
    <Modal opened onClose={onClose} title={t(`${o}.newMarina`)} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        onSubmit={form.onSubmit((v) =>
          create.mutate(
            { name: v.name.trim(), slug: v.slug, kind: v.kind as (typeof KINDS)[number], timezone: v.timezone, default_locale: v.default_locale as "it" | "en", locales: ["it", "en"], currency: "EUR" },
            {
              onSuccess: (m) => {
                notifications.show({ color: "teal", message: t(`${o}.created`, { name: m.name }) });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["name", "slug", "kind", "timezone", "default_locale"], setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <TextInput
            label={t(`${o}.name`)}
            required
            data-autofocus
            {...form.getInputProps("name")}
            onChange={(e) => {
              form.setFieldValue("name", e.currentTarget.value);
              if (!slugTouched) form.setFieldValue("slug", slugOf(e.currentTarget.value));
            }}
          />
          <TextInput
            label={t(`${o}.slug`)}
            description={t(`${o}.slugHint`, { slug: form.values.slug || "…" })}
            required
            {...form.getInputProps("slug")}
            onChange={(e) => {
              setSlugTouched(true);
              form.setFieldValue("slug", e.currentTarget.value);
            }}
          />
          <Group grow align="flex-start">
            <Select label={t(`${o}.kind`)} allowDeselect={false} data={KINDS.map((k) => ({ value: k, label: t(`${o}.kinds.${k}`) }))} {...form.getInputProps("kind")} />
            <Select label={t(`${o}.locale`)} allowDeselect={false} data={[{ value: "it", label: "Italiano" }, { value: "en", label: "English" }]} {...form.getInputProps("default_locale")} />
          </Group>
          <Select label={t(`${o}.timezone`)} searchable allowDeselect={false} data={zones} {...form.getInputProps("timezone")} comboboxProps={{ withinPortal: true }} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("settings.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function NewOwner({ api, organizationId, onClose }: { api: Api; organizationId: string; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const action = useActionKey();
  const step = useOwnerStep(api, organizationId, action);
  const o = "settings.organization";
  const form = useForm({
    initialValues: { name: "", email: "", locale: i18n.language === "en" ? "en" : "it" },
    validate: {
      name: (v) => (v.trim() === "" ? t("settings.required") : null),
      email: (v) => (/^\S+@\S+\.\S+$/.test(v.trim()) ? null : t("settings.invalidEmail")),
    },
  });
  return (
    <Modal opened onClose={onClose} title={t(`${o}.newOwner`)} closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        noValidate
        onSubmit={form.onSubmit((v) =>
          step.mutate(
            { kind: "add", body: { name: v.name.trim(), email: v.email.trim(), locale: v.locale as "it" | "en" } },
            {
              onSuccess: () => {
                notifications.show({ color: "teal", message: t(`${o}.ownerAdded`, { name: v.name.trim() }) });
                onClose();
              },
              onError: (err) => handleProblem(t, err, { fields: ["name", "email", "locale"], setFieldErrors: form.setErrors }),
            },
          ),
        )}
      >
        <Stack gap="sm">
          <Text size="sm">{t(`${o}.newOwnerIntro`)}</Text>
          <TextInput label={t(`${o}.ownerName`)} required data-autofocus {...form.getInputProps("name")} />
          <TextInput label={t(`${o}.email`)} type="email" required {...form.getInputProps("email")} />
          <Select label={t(`${o}.locale`)} allowDeselect={false} data={[{ value: "it", label: "Italiano" }, { value: "en", label: "English" }]} {...form.getInputProps("locale")} />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={step.isPending}>
              {t(`${o}.addOwner`)}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function OrganizationSection({ api, marinaId, organizationId, selfId }: { api: Api; marinaId: string; organizationId: string; selfId: string }) {
  const { t } = useTranslation();
  const instant = useInstant();
  const o = "settings.organization";
  const marinas = useOrgMarinas(api, organizationId);
  const owners = useOrgOwners(api, organizationId);
  const archive = useArchiveMarina(api);
  const action = useActionKey();
  const ownerStep = useOwnerStep(api, organizationId, action);
  const [dialog, setDialog] = useState<"marina" | "owner">();
  const [archiving, setArchiving] = useState<Marina>();
  const [removing, setRemoving] = useState<Member>();
  const marinaColumns: Column<Marina>[] = [
    { id: "name", header: t(`${o}.name`), cell: (m) => (m.id === marinaId ? `${m.name} (${t(`${o}.thisOne`)})` : m.name) },
    { id: "slug", header: t(`${o}.slug`), cell: (m) => <code>{m.slug}</code>, wide: true },
    { id: "kind", header: t(`${o}.kind`), cell: (m) => t(`${o}.kinds.${m.kind}`), wide: true },
    {
      id: "state",
      header: t(`${o}.state`),
      cell: (m) => (m.archived_at ? <StateBadge colour="gray" label={t(`${o}.archived`)} state="archived" /> : <StateBadge colour="teal" label={t(`${o}.active`)} state="active" />),
    },
    {
      id: "archive",
      header: t(`${o}.actions`),
      cell: (m) =>
        m.archived_at || m.id === marinaId ? null : (
          <Button size="compact-xs" variant="default" color="red" onClick={() => setArchiving(m)} aria-label={`${t(`${o}.archive`)}: ${m.name}`}>
            {t(`${o}.archive`)}
          </Button>
        ),
    },
  ];
  const ownerColumns: Column<Member>[] = [
    { id: "name", header: t(`${o}.ownerName`), cell: (m) => m.name },
    { id: "email", header: t(`${o}.email`), cell: (m) => m.email, wide: true },
    { id: "login", header: t(`${o}.lastLogin`), cell: (m) => (m.invitation_pending ? t(`${o}.invited`) : instant(m.last_login_at)), wide: true },
    {
      id: "remove",
      header: t(`${o}.actions`),
      cell: (m) =>
        m.user_id === selfId ? null : (
          <Button size="compact-xs" variant="default" color="red" onClick={() => setRemoving(m)} aria-label={`${t("settings.remove")}: ${m.name}`}>
            {t("settings.remove")}
          </Button>
        ),
    },
  ];
  return (
    <Stack gap="lg">
      <Card title={t(`${o}.marinas`)} intro={t(`${o}.marinasIntro`)}>
        <Group justify="flex-end">
          <Button onClick={() => setDialog("marina")}>{t(`${o}.newMarina`)}</Button>
        </Group>
        <DataTable
          label={t(`${o}.marinas`)}
          columns={marinaColumns}
          rows={marinas.data?.items}
          rowKey={(m) => m.id}
          loading={marinas.isPending}
          error={marinas.error ?? undefined}
          onRetry={() => void marinas.refetch()}
          rowTone={(m) => (m.archived_at ? "muted" : undefined)}
          empty={{ title: t(`${o}.noMarinas`) }}
        />
      </Card>
      <Card title={t(`${o}.owners`)} intro={t(`${o}.ownersIntro`)}>
        <Group justify="flex-end">
          <Button variant="default" onClick={() => setDialog("owner")}>
            {t(`${o}.newOwner`)}
          </Button>
        </Group>
        <DataTable
          label={t(`${o}.owners`)}
          columns={ownerColumns}
          rows={owners.data?.items}
          rowKey={(m) => m.user_id}
          loading={owners.isPending}
          error={owners.error ?? undefined}
          onRetry={() => void owners.refetch()}
          empty={{ title: t(`${o}.noOwners`) }}
        />
      </Card>
      {dialog === "marina" && <NewMarina api={api} organizationId={organizationId} onClose={() => setDialog(undefined)} />}
      {dialog === "owner" && <NewOwner api={api} organizationId={organizationId} onClose={() => setDialog(undefined)} />}
      <Confirm
        opened={archiving !== undefined}
        title={t(`${o}.archiveTitle`, { name: archiving?.name ?? "" })}
        body={t(`${o}.archiveBody`)}
        action={t(`${o}.archive`)}
        busy={archive.isPending}
        onClose={() => setArchiving(undefined)}
        onConfirm={() =>
          archiving &&
          archive.mutate(archiving.id, {
            onSuccess: () => {
              notifications.show({ color: "teal", message: t(`${o}.archivedDone`, { name: archiving.name }) });
              setArchiving(undefined);
            },
            onError: (err) => {
              setArchiving(undefined);
              handleProblem(t, err);
            },
          })
        }
      />
      <Confirm
        opened={removing !== undefined}
        title={t(`${o}.removeTitle`, { name: removing?.name ?? "" })}
        body={t(`${o}.removeBody`)}
        action={t("settings.remove")}
        busy={ownerStep.isPending}
        onClose={() => setRemoving(undefined)}
        onConfirm={() =>
          removing &&
          ownerStep.mutate(
            { kind: "remove", userId: removing.user_id },
            {
              onSuccess: () => {
                notifications.show({ color: "teal", message: t(`${o}.removedDone`, { name: removing.name }) });
                setRemoving(undefined);
              },
              onError: (err) => {
                setRemoving(undefined);
                handleProblem(t, err);
              },
            },
          )
        }
      />
    </Stack>
  );
}

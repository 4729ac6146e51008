// The marina's team: who works here with which role, invitations, role changes, removal and a
// password link; and what each role may do, in words.
import {
  ActionIcon,
  Badge,
  Button,
  Group,
  Menu,
  Modal,
  Paper,
  Select,
  SimpleGrid,
  Stack,
  Text,
  TextInput,
  Title,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { notifications } from "@mantine/notifications";
import { IconDots, IconUserPlus } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { addMember, keys, useChangeRole, useMembers, useRemoveMember, useSendPasswordReset, type Member, type Role } from "./api";
import { Confirm, handleFormProblem, useInstant } from "./parts";

export const ROLES: readonly Role[] = [
  "owner",
  "director",
  "office",
  "accounting",
  "dock",
  "yard_mgr",
  "yard",
  "rental",
  "viewer",
];

function InviteDialog({ api, marinaId, opened, onClose }: { api: Api; marinaId: string; opened: boolean; onClose: () => void }) {
  const { t, i18n } = useTranslation();
  const qc = useQueryClient();
  const action = useActionKey();
  const [busy, setBusy] = useState(false);
  const form = useForm({
    initialValues: { email: "", name: "", role: "office" as Role, locale: i18n.language === "en" ? "en" : "it" },
    validate: {
      email: (v) => (/^\S+@\S+\.\S+$/.test(v.trim()) ? null : t("settings.invalidEmail")),
      name: (v) => (v.trim() ? null : t("settings.required")),
    },
  });
  const m = "settings.members";
  return (
    <Modal
      closeButtonProps={{ "aria-label": t("common.close") }}
      opened={opened}
      onClose={onClose}
      title={t(`${m}.inviteTitle`)}
      centered
    >
      <form
        noValidate
        onSubmit={form.onSubmit(async (v) => {
          setBusy(true);
          try {
            const member = await action.run((key) =>
              addMember(api, marinaId, key, {
                email: v.email.trim(),
                name: v.name.trim(),
                role: v.role,
                locale: v.locale as "it" | "en",
              }),
            );
            notifications.show({
              color: "teal",
              message: member.invitation_pending
                ? t(`${m}.invited`, { email: member.email })
                : t(`${m}.added`, { name: member.name }),
            });
            form.reset();
            onClose();
            await qc.invalidateQueries({ queryKey: keys.members(marinaId) });
          } catch (err) {
            handleFormProblem(t, err, {
              fields: ["email", "name", "role", "locale"],
              setFieldErrors: form.setErrors,
              byType: { already_member: { field: "email", text: "settings.errors.alreadyMember" } },
            });
          } finally {
            setBusy(false);
          }
        })}
      >
        <Stack gap="sm">
          <Text size="sm">{t(`${m}.inviteIntro`)}</Text>
          <TextInput label={t(`${m}.email`)} type="email" required data-autofocus {...form.getInputProps("email")} />
          <TextInput label={t(`${m}.name`)} required {...form.getInputProps("name")} />
          <Select
            label={t(`${m}.role`)}
            required
            allowDeselect={false}
            data={ROLES.map((r) => ({ value: r, label: t(`settings.roles.${r}`) }))}
            {...form.getInputProps("role")}
          />
          <Text size="xs" c="gray.7">
            {t(`settings.roleHelp.${form.getValues().role}`)}
          </Text>
          <Select
            label={t(`${m}.language`)}
            allowDeselect={false}
            data={[
              { value: "it", label: t("languages.it") },
              { value: "en", label: t("languages.en") },
            ]}
            {...form.getInputProps("locale")}
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={busy}>
              {t(`${m}.invite`)}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function RolesExplained() {
  const { t } = useTranslation();
  return (
    <Paper withBorder p="lg">
      <Title order={2} size="h4" mb="sm">
        {t("settings.members.rolesTitle")}
      </Title>
      <SimpleGrid cols={{ base: 1, md: 2 }} spacing="sm" component="dl" style={{ margin: 0 }}>
        {ROLES.map((r) => (
          <div key={r}>
            <Text component="dt" fw={600} size="sm">
              {t(`settings.roles.${r}`)}
            </Text>
            <Text component="dd" size="sm" c="gray.8" style={{ margin: 0 }}>
              {t(`settings.roleHelp.${r}`)}
            </Text>
          </div>
        ))}
      </SimpleGrid>
    </Paper>
  );
}

export function MembersSection({ api, marinaId, selfId }: { api: Api; marinaId: string; selfId: string }) {
  const { t } = useTranslation();
  const members = useMembers(api, marinaId);
  const change = useChangeRole(api, marinaId);
  const remove = useRemoveMember(api, marinaId);
  const reset = useSendPasswordReset(api, marinaId);
  const instant = useInstant();
  const [inviting, setInviting] = useState(false);
  const [removing, setRemoving] = useState<Member | undefined>();
  const m = "settings.members";

  const columns: Column<Member>[] = [
    {
      id: "name",
      header: t(`${m}.name`),
      cell: (r) => (
        <div>
          <Text size="sm" fw={600}>
            {r.name}
            {r.user_id === selfId && ` (${t(`${m}.you`)})`}
          </Text>
          <Text size="xs" c="gray.7">
            {r.email}
          </Text>
        </div>
      ),
    },
    {
      id: "role",
      header: t(`${m}.role`),
      cell: (r) =>
        r.scope === "organization" ? (
          <Stack gap={2}>
            <Text size="sm">{t(`settings.roles.${r.role}`)}</Text>
            <Text size="xs" c="gray.7" title={t(`${m}.orgWideHint`)}>
              {t(`${m}.orgWide`)}
            </Text>
          </Stack>
        ) : (
          <Select
            aria-label={t(`${m}.changeRole`, { name: r.name })}
            size="xs"
            w={180}
            allowDeselect={false}
            value={r.role}
            disabled={change.isPending}
            data={ROLES.map((x) => ({ value: x, label: t(`settings.roles.${x}`) }))}
            onChange={(v) => {
              if (!v || v === r.role) return;
              change.mutate(
                { userId: r.user_id, role: v as Role },
                {
                  onSuccess: (next) =>
                    notifications.show({
                      color: "teal",
                      message: t(`${m}.roleChanged`, { name: next.name, role: t(`settings.roles.${next.role}`) }),
                    }),
                  onError: (err) => handleProblem(t, err),
                },
              );
            }}
          />
        ),
    },
    {
      id: "status",
      header: t(`${m}.status`),
      cell: (r) => (
        <Group gap={4}>
          {r.invitation_pending ? (
            <Badge color="violet.9" variant="filled">
              {t(`${m}.pending`)}
            </Badge>
          ) : r.active ? (
            <Badge color="teal.9" variant="filled">
              {t(`${m}.active`)}
            </Badge>
          ) : (
            <Badge color="gray.7" variant="filled">
              {t(`${m}.inactive`)}
            </Badge>
          )}
          {r.totp_enabled && (
            <Badge color="blue.9" variant="filled">
              {t(`${m}.totp`)}
            </Badge>
          )}
        </Group>
      ),
    },
    { id: "last", header: t(`${m}.lastLogin`), wide: true, cell: (r) => instant(r.last_login_at) },
    {
      id: "actions",
      header: t(`${m}.actions`),
      align: "right",
      cell: (r) => (
        <Menu position="bottom-end" withinPortal>
          <Menu.Target>
            <ActionIcon variant="subtle" color="gray.8" aria-label={`${t(`${m}.actions`)}: ${r.name}`}>
              <IconDots size={18} aria-hidden />
            </ActionIcon>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Item
              onClick={() =>
                reset.mutate(r.user_id, {
                  onSuccess: () => notifications.show({ color: "teal", message: t(`${m}.resetSent`, { email: r.email }) }),
                  onError: (err) => handleProblem(t, err),
                })
              }
            >
              {r.invitation_pending ? t(`${m}.resendInvite`) : t(`${m}.sendReset`)}
            </Menu.Item>
            {r.scope === "marina" && r.user_id !== selfId && (
              <Menu.Item color="red.8" onClick={() => setRemoving(r)}>
                {t("settings.remove")}
              </Menu.Item>
            )}
          </Menu.Dropdown>
        </Menu>
      ),
    },
  ];

  return (
    <Stack gap="md">
      <Group justify="space-between" align="flex-start" wrap="wrap">
        <Text size="sm" c="gray.7">
          {t(`${m}.intro`)}
        </Text>
        <Button leftSection={<IconUserPlus size={16} aria-hidden />} onClick={() => setInviting(true)}>
          {t(`${m}.invite`)}
        </Button>
      </Group>
      <div className="vorlo-settings-table">
        <DataTable
          label={t("settings.sections.members")}
          columns={columns}
          rows={members.data?.items}
          rowKey={(r) => `${r.user_id}:${r.scope}`}
          loading={members.isPending}
          error={members.error}
          onRetry={() => void members.refetch()}
          empty={{ title: t(`${m}.empty`), hint: t(`${m}.emptyHint`) }}
          rowTone={(r) => (r.active ? undefined : "muted")}
        />
      </div>
      <RolesExplained />
      <InviteDialog api={api} marinaId={marinaId} opened={inviting} onClose={() => setInviting(false)} />
      <Confirm
        opened={removing !== undefined}
        title={t(`${m}.removeTitle`, { name: removing?.name })}
        body={t(`${m}.removeBody`, { name: removing?.name })}
        action={t("settings.remove")}
        busy={remove.isPending}
        onClose={() => setRemoving(undefined)}
        onConfirm={() => {
          const r = removing;
          if (!r) return;
          remove.mutate(r.user_id, {
            onSuccess: () => {
              notifications.show({ color: "teal", message: t(`${m}.removed`, { name: r.name }) });
              setRemoving(undefined);
            },
            onError: (err) => handleProblem(t, err),
          });
        }}
      />
    </Stack>
  );
}

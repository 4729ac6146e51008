// A contract stay's releases in its detail: each listed with what was resold and taken back on
// request; a new release gives a range of the stay's nights back for resale while the holder is away.
import { Button, Group, List, Select, Stack, Text, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateRelease, useRevokeRelease, type AllocationDetail } from "./api";
import { isCivilDate } from "./layout";

const SOURCES = ["office", "customer_phone", "customer_desk", "dock"] as const;

export function ReleasePanel(props: { api: Api; marinaId: string; stay: AllocationDetail; today: string; canRelease: boolean }) {
  const { t, i18n } = useTranslation();
  const a = props.stay;
  const date = (d: string) => formatCivilDate(d, i18n.language);
  const createKey = useActionKey();
  const revokeKey = useActionKey();
  const create = useCreateRelease(props.api, props.marinaId, createKey);
  const revoke = useRevokeRelease(props.api, props.marinaId, revokeKey);
  const start = a.first_night > props.today ? a.first_night : props.today;
  const [open, setOpen] = useState(false);
  const [from, setFrom] = useState(start);
  const [to, setTo] = useState(start);
  const [source, setSource] = useState<(typeof SOURCES)[number]>("office");
  const [notes, setNotes] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const badRange = !isCivilDate(from) || !isCivilDate(to) || to < from;
  return (
    <Stack gap={6}>
      {a.releases.length === 0 ? (
        <Text c="gray.7" size="sm">
          {t("occupancy.detail.noReleases")}
        </Text>
      ) : (
        <List size="sm" data-testid="releases" spacing={4}>
          {a.releases.map((r) => (
            <List.Item key={r.id}>
              <Group gap="xs" wrap="wrap">
                <span>{t("occupancy.release.line", { from: date(r.from_night), to: date(r.to_night), resold: r.resold_nights })}</span>
                {r.status === "revoked" ? (
                  <Text span size="xs" c="gray.7">
                    {t("occupancy.release.revoked")}
                  </Text>
                ) : (
                  <Button
                    size="compact-xs"
                    variant="subtle"
                    color="red"
                    loading={revoke.isPending}
                    aria-label={t("occupancy.release.revokeNamed", { from: date(r.from_night) })}
                    onClick={() =>
                      revoke.mutate(r, {
                        onSuccess: (res) => notifications.show({ color: "green", message: t("occupancy.release.revokedDone", { count: res.restored_nights }) }),
                        onError: (err) => handleProblem(t, err),
                      })
                    }
                  >
                    {t("occupancy.release.revoke")}
                  </Button>
                )}
              </Group>
            </List.Item>
          ))}
        </List>
      )}
      {props.canRelease && !open && (
        <Button size="xs" variant="light" onClick={() => setOpen(true)} style={{ alignSelf: "flex-start" }}>
          {t("occupancy.release.new")}
        </Button>
      )}
      {props.canRelease && open && (
        <form
          onSubmit={(e) => {
            e.preventDefault();
            if (badRange) return;
            create.mutate(
              { allocation_id: a.id, from_night: from, to_night: to, source, ...(notes.trim() ? { notes: notes.trim() } : {}) },
              {
                onSuccess: () => {
                  notifications.show({ color: "green", message: t("occupancy.release.created") });
                  setOpen(false);
                },
                onError: (err) => handleProblem(t, err, { fields: ["from_night", "to_night", "source", "notes"], setFieldErrors: setErrors }),
              },
            );
          }}
        >
          <Stack gap="xs" data-testid="release-form">
            <Group grow align="flex-start">
              <TextInput type="date" size="xs" label={t("occupancy.release.from")} required min={a.first_night} max={a.last_night} value={from} onChange={(e) => setFrom(e.currentTarget.value)} error={errors.from_night} />
              <TextInput
                type="date"
                size="xs"
                label={t("occupancy.release.to")}
                required
                min={from}
                max={a.last_night}
                value={to}
                onChange={(e) => setTo(e.currentTarget.value)}
                error={errors.to_night ?? (badRange ? t("occupancy.block.badRange") : undefined)}
              />
            </Group>
            <Select
              size="xs"
              label={t("occupancy.release.source")}
              allowDeselect={false}
              value={source}
              onChange={(v) => v && setSource(v as (typeof SOURCES)[number])}
              data={SOURCES.map((s) => ({ value: s, label: t(`occupancy.release.sources.${s}`) }))}
              error={errors.source}
            />
            <TextInput size="xs" label={t("occupancy.release.notes")} value={notes} onChange={(e) => setNotes(e.currentTarget.value)} error={errors.notes} />
            <Group gap="xs" justify="flex-end">
              <Button size="xs" variant="default" onClick={() => setOpen(false)}>
                {t("occupancy.move.cancel")}
              </Button>
              <Button size="xs" type="submit" loading={create.isPending} disabled={badRange}>
                {t("occupancy.release.submit")}
              </Button>
            </Group>
          </Stack>
        </form>
      )}
    </Stack>
  );
}

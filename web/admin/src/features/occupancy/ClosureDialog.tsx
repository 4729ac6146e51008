// Closures to arrivals: the dialog that closes one berth, a pier, the map or the whole marina for
// a period with a reason, and the panel that lists the closures over the nights shown and removes
// one after asking. Closures stop new arrivals only; the stays already there are not touched.
import { Badge, Button, Card, Group, Modal, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconTrash } from "@tabler/icons-react";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { formatCivilDate } from "@vorlo/shared/format/money";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateClosure, useDeleteClosure, type Closure } from "./api";
import { isCivilDate, type BerthRow } from "./layout";

export interface ClosurePlaces {
  mapId: string;
  mapName: string;
  berths: readonly BerthRow[];
  structures: readonly { id: string; code: string; name?: string }[];
}

type Scope = "resource" | "structure" | "map" | "marina";

export function ClosureDialog(props: { api: Api; marinaId: string; places: ClosurePlaces; from: string; berthId?: string; onClose: () => void }) {
  const { t } = useTranslation();
  const key = useActionKey();
  const create = useCreateClosure(props.api, props.marinaId, key);
  const [scope, setScope] = useState<Scope>("resource");
  const [berthId, setBerthId] = useState<string | null>(props.berthId ?? null);
  const [structureId, setStructureId] = useState<string | null>(null);
  const [from, setFrom] = useState(props.from);
  const [to, setTo] = useState(props.from);
  const [reason, setReason] = useState("");
  const [errors, setErrors] = useState<Record<string, string>>({});
  const badRange = !isCivilDate(from) || !isCivilDate(to) || to < from;
  const scopeId = scope === "resource" ? berthId : scope === "structure" ? structureId : scope === "map" ? props.places.mapId : null;
  const ready = !badRange && reason.trim() !== "" && (scope === "marina" || scopeId !== null);
  const submit = () => {
    if (!ready) return;
    create.mutate(
      {
        scope_type: scope,
        ...(scope !== "marina" && scopeId ? { scope_id: scopeId } : {}),
        ...(scope === "resource" ? { resource_type: "berth" as const } : {}),
        from_date: from,
        to_date: to,
        reason: reason.trim(),
      },
      {
        onSuccess: () => {
          notifications.show({ color: "green", message: t("occupancy.closure.created") });
          props.onClose();
        },
        onError: (err) => handleProblem(t, err, { fields: ["from_date", "to_date", "reason", "scope_id"], setFieldErrors: setErrors }),
      },
    );
  };
  return (
    <Modal opened onClose={props.onClose} title={t("occupancy.closure.title")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <Stack gap="sm">
          <Text size="sm" c="gray.7">
            {t("occupancy.closure.explain")}
          </Text>
          <Select
            label={t("occupancy.closure.scope")}
            required
            allowDeselect={false}
            value={scope}
            onChange={(v) => v && setScope(v as Scope)}
            data={(["resource", "structure", "map", "marina"] as const).map((s) => ({ value: s, label: t(`occupancy.closure.scopes.${s}`) }))}
          />
          {scope === "resource" && (
            <Select
              label={t("occupancy.closure.berth")}
              required
              searchable
              value={berthId}
              onChange={setBerthId}
              data={props.places.berths.map((b) => ({ value: b.id, label: b.code }))}
              error={errors.scope_id}
              limit={50}
            />
          )}
          {scope === "structure" && (
            <Select
              label={t("occupancy.closure.structure")}
              required
              searchable
              value={structureId}
              onChange={setStructureId}
              data={props.places.structures.map((s) => ({ value: s.id, label: s.name ? `${s.code} · ${s.name}` : s.code }))}
              error={errors.scope_id}
            />
          )}
          {scope === "map" && <Text size="sm">{props.places.mapName}</Text>}
          <Group grow align="flex-start">
            <TextInput type="date" label={t("occupancy.closure.from")} required value={from} onChange={(e) => setFrom(e.currentTarget.value)} error={errors.from_date} />
            <TextInput
              type="date"
              label={t("occupancy.closure.to")}
              required
              min={from}
              value={to}
              onChange={(e) => setTo(e.currentTarget.value)}
              error={errors.to_date ?? (badRange ? t("occupancy.block.badRange") : undefined)}
            />
          </Group>
          <TextInput label={t("occupancy.closure.reason")} required value={reason} onChange={(e) => setReason(e.currentTarget.value)} error={errors.reason} maxLength={200} />
          <Group justify="flex-end">
            <Button variant="default" onClick={props.onClose}>
              {t("occupancy.move.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending} disabled={!ready}>
              {t("occupancy.closure.submit")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

/** The closures over the nights shown, each with what it closes and a remove that asks first. */
export function ClosuresPanel(props: { api: Api; marinaId: string; closures: readonly Closure[]; scopeLabel: (c: Closure) => string; onNew: () => void }) {
  const { t, i18n } = useTranslation();
  const remove = useDeleteClosure(props.api, props.marinaId);
  const [asking, setAsking] = useState<Closure | null>(null);
  const date = (d: string) => formatCivilDate(d, i18n.language);
  return (
    <Card withBorder padding="md" component="section" aria-labelledby="planner-closures-title">
      <Group justify="space-between" mb="xs">
        <Title order={2} size="h4" id="planner-closures-title">
          {t("occupancy.closure.panel")}
        </Title>
        <Button size="compact-sm" variant="light" onClick={props.onNew}>
          {t("occupancy.closure.new")}
        </Button>
      </Group>
      {props.closures.length === 0 ? (
        <Text size="sm" c="gray.7">
          {t("occupancy.closure.none")}
        </Text>
      ) : (
        <Stack gap={6} component="ul" style={{ listStyle: "none", padding: 0, margin: 0 }} data-testid="closure-list">
          {props.closures.map((c) => (
            <Group key={c.id} component="li" justify="space-between" wrap="nowrap" gap="xs">
              <div style={{ minWidth: 0 }}>
                <Group gap={6} wrap="wrap">
                  <Badge variant="light">
                    {props.scopeLabel(c)}
                  </Badge>
                  <Text size="sm" fw={500}>
                    {t("occupancy.planner.range", { from: date(c.from_date), to: date(c.to_date) })}
                  </Text>
                </Group>
                <Text size="sm" c="gray.7" style={{ overflowWrap: "anywhere" }}>
                  {c.reason}
                </Text>
              </div>
              <Button
                size="compact-sm"
                variant="subtle"
                color="red"
                leftSection={<IconTrash size={14} />}
                aria-label={t("occupancy.closure.removeNamed", { scope: props.scopeLabel(c), from: date(c.from_date) })}
                onClick={() => setAsking(c)}
              >
                {t("occupancy.closure.remove")}
              </Button>
            </Group>
          ))}
        </Stack>
      )}
      {asking && (
        <Modal opened onClose={() => setAsking(null)} title={t("occupancy.closure.removeTitle")} centered closeButtonProps={{ "aria-label": t("common.close") }}>
          <Stack gap="sm">
            <Text size="sm">
              {t("occupancy.closure.removeAsk", { scope: props.scopeLabel(asking), from: date(asking.from_date), to: date(asking.to_date) })}
            </Text>
            <Group justify="flex-end">
              <Button variant="default" onClick={() => setAsking(null)}>
                {t("occupancy.move.cancel")}
              </Button>
              <Button
                color="red"
                loading={remove.isPending}
                onClick={() =>
                  remove.mutate(asking, {
                    onSuccess: () => {
                      setAsking(null);
                      notifications.show({ color: "green", message: t("occupancy.closure.removed") });
                    },
                    onError: (err) => handleProblem(t, err),
                  })
                }
              >
                {t("occupancy.closure.remove")}
              </Button>
            </Group>
          </Stack>
        </Modal>
      )}
    </Card>
  );
}

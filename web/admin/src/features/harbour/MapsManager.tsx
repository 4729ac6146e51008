// The marina's maps as the harbour master keeps them: a new map, the order the chooser lists
// them in, and the removal of a map (the server refuses one that still holds elements).
import { Button, FileButton, Group, Modal, NumberInput, Select, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import { IconArrowDown, IconArrowUp, IconPlus, IconTrash, IconUpload } from "@tabler/icons-react";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Api } from "@vorlo/shared/api/client";
import { ConfirmDialog } from "@vorlo/shared/ui/ConfirmDialog";
import { handleProblem } from "@vorlo/shared/ui/problems";
import type { MapSummary } from "./api";
import { useCreateMap, useDeleteMap, useImportMap, useReorderMaps } from "./editApi";
import { centimetres } from "./looks";

const KINDS = ["water", "yard", "shed", "parking", "boxes", "other"] as const;
type Kind = (typeof KINDS)[number];

/** The order of the maps with the one at `index` moved by `by` places (-1 earlier, +1 later). */
export function moved(ids: readonly string[], index: number, by: number): string[] {
  const to = index + by;
  if (index < 0 || index >= ids.length || to < 0 || to >= ids.length) return [...ids];
  const out = [...ids];
  const [id] = out.splice(index, 1);
  out.splice(to, 0, id!);
  return out;
}

function NewMapDialog(props: { api: Api; marinaId: string; onClose: () => void; onCreated: (id: string) => void }) {
  const { t, i18n } = useTranslation();
  const create = useCreateMap(props.api, props.marinaId);
  const [it, setIt] = useState("");
  const [en, setEn] = useState("");
  const [kind, setKind] = useState<Kind>("water");
  const [width, setWidth] = useState<string | number>(200);
  const [height, setHeight] = useState<string | number>(150);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const w = centimetres(width);
    const h = centimetres(height);
    if (it.trim() === "" || w === undefined || h === undefined) {
      setErrors({
        ...(it.trim() === "" ? { "name.it": t("fieldErrors.required") } : {}),
        ...(w === undefined ? { width_cm: t("fieldErrors.invalid") } : {}),
        ...(h === undefined ? { height_cm: t("fieldErrors.invalid") } : {}),
      });
      return;
    }
    create.mutate(
      { name: { it: it.trim(), ...(en.trim() !== "" ? { en: en.trim() } : {}) }, kind, width_cm: w, height_cm: h },
      {
        onSuccess: (m) => {
          notifications.show({ color: "green", message: t("harbour.maps.created", { name: it.trim() }) });
          props.onCreated(m.id);
        },
        onError: (err) => handleProblem(t, err, { fields: ["name.it", "name.en", "kind", "width_cm", "height_cm"], setFieldErrors: setErrors }),
      },
    );
  };
  const decimal = i18n.language === "it" ? "," : ".";
  return (
    <Modal opened onClose={props.onClose} title={t("harbour.maps.new")} closeButtonProps={{ "aria-label": t("common.close") }} centered>
      <form onSubmit={submit}>
        <Stack gap="sm">
          <TextInput label={t("harbour.maps.nameIt")} value={it} onChange={(e) => setIt(e.currentTarget.value)} required error={errors["name.it"]} data-autofocus />
          <TextInput label={t("harbour.maps.nameEn")} value={en} onChange={(e) => setEn(e.currentTarget.value)} error={errors["name.en"]} />
          <Select
            label={t("harbour.maps.kind")}
            data={KINDS.map((k) => ({ value: k, label: t(`harbour.maps.kinds.${k}`) }))}
            value={kind}
            onChange={(v) => v !== null && setKind(v as Kind)}
            allowDeselect={false}
            error={errors.kind}
          />
          <SimpleGrid cols={2} spacing="xs">
            <NumberInput label={t("harbour.maps.width")} value={width} onChange={setWidth} decimalSeparator={decimal} hideControls required error={errors.width_cm} />
            <NumberInput label={t("harbour.maps.height")} value={height} onChange={setHeight} decimalSeparator={decimal} hideControls required error={errors.height_cm} />
          </SimpleGrid>
          <Group justify="flex-end" gap="xs">
            <Button variant="default" onClick={props.onClose}>
              {t("common.cancel")}
            </Button>
            <Button type="submit" loading={create.isPending}>
              {t("harbour.maps.create")}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

export function MapsManager(props: { api: Api; marinaId: string; maps: readonly MapSummary[]; current: string; onChoose: (id: string | undefined) => void }) {
  const { t, i18n } = useTranslation();
  const reorder = useReorderMaps(props.api, props.marinaId);
  const remove = useDeleteMap(props.api, props.marinaId);
  const importing = useImportMap(props.api, props.marinaId);
  const importFile = (f: File | null) => {
    if (f === null) return;
    void f.text().then((text) => {
      let body: unknown;
      try {
        body = JSON.parse(text);
      } catch {
        notifications.show({ color: "red", message: t("harbour.maps.notJson") });
        return;
      }
      importing.mutate(body as never, {
        onSuccess: (m) => {
          notifications.show({ color: "green", message: t("harbour.maps.imported", { name: m.name.it }) });
          props.onChoose(m.id);
        },
        onError: (err) => handleProblem(t, err),
      });
    });
  };
  const [creating, setCreating] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const ids = props.maps.map((m) => m.id);
  const index = ids.indexOf(props.current);
  const map = props.maps[index];
  const name = map !== undefined ? (i18n.language === "en" && map.name.en ? map.name.en : map.name.it) : "";
  const move = (by: number) => reorder.mutate(moved(ids, index, by), { onError: (err) => handleProblem(t, err) });
  return (
    <Group gap="xs" wrap="wrap" role="group" aria-label={t("harbour.maps.label")}>
      <Button variant="default" size="xs" leftSection={<IconPlus size={14} />} onClick={() => setCreating(true)}>
        {t("harbour.maps.new")}
      </Button>
      <FileButton onChange={importFile} accept="application/json,.json">
        {(p) => (
          <Button {...p} variant="default" size="xs" leftSection={<IconUpload size={14} />} loading={importing.isPending}>
            {t("harbour.maps.import")}
          </Button>
        )}
      </FileButton>
      <Button variant="default" size="xs" leftSection={<IconArrowUp size={14} />} disabled={index <= 0} loading={reorder.isPending} onClick={() => move(-1)}>
        {t("harbour.maps.earlier")}
      </Button>
      <Button
        variant="default"
        size="xs"
        leftSection={<IconArrowDown size={14} />}
        disabled={index < 0 || index >= ids.length - 1}
        loading={reorder.isPending}
        onClick={() => move(1)}
      >
        {t("harbour.maps.later")}
      </Button>
      <Button variant="default" size="xs" color="red" leftSection={<IconTrash size={14} />} disabled={map === undefined} onClick={() => setDeleting(true)}>
        {t("harbour.maps.delete")}
      </Button>
      {creating && (
        <NewMapDialog
          api={props.api}
          marinaId={props.marinaId}
          onClose={() => setCreating(false)}
          onCreated={(id) => {
            setCreating(false);
            props.onChoose(id);
          }}
        />
      )}
      {deleting && map !== undefined && (
        <ConfirmDialog
          title={t("harbour.maps.deleteTitle", { name })}
          text={t("harbour.maps.deleteText", { name })}
          confirm={t("harbour.maps.delete")}
          danger
          busy={remove.isPending}
          onClose={() => setDeleting(false)}
          onConfirm={() =>
            remove.mutate(
              { mapId: map.id, version: map.version },
              {
                onSuccess: () => {
                  setDeleting(false);
                  notifications.show({ color: "green", message: t("harbour.maps.deleted", { name }) });
                  props.onChoose(undefined);
                },
                onError: (err) => {
                  setDeleting(false);
                  handleProblem(t, err);
                },
              },
            )
          }
        />
      )}
    </Group>
  );
}

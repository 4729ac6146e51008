// The marina's print templates, by document kind: which are default, which locales have a
// published version; a new one starts from the built-in text and opens in the editor.
import { Button, Checkbox, Group, Modal, Select, Stack, Text, TextInput } from "@mantine/core";
import { useNavigate } from "@tanstack/react-router";
import type { Api } from "@vorlo/shared/api/client";
import { useActionKey } from "@vorlo/shared/api/idempotency";
import { DataTable, type Column } from "@vorlo/shared/ui/DataTable";
import { handleProblem } from "@vorlo/shared/ui/problems";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useCreateTemplate, useTemplateKinds, useTemplates, type Template, type TemplateKind } from "./api";

export function TemplatesSection(props: { api: Api; marinaId: string; slug: string; kind: TemplateKind | undefined; onKind: (k: TemplateKind | undefined) => void }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const kinds = useTemplateKinds(props.api, props.marinaId);
  const list = useTemplates(props.api, props.marinaId, props.kind);
  const [creating, setCreating] = useState(false);
  const open = (tpl: Template) =>
    void navigate({ to: "/$marina/settings/templates/$templateId", params: { marina: props.slug, templateId: tpl.id } });

  const columns: Column<Template>[] = [
    { id: "name", header: t("documents.templates.name"), cell: (x) => x.name },
    { id: "kind", header: t("documents.templates.kind"), cell: (x) => t(`documents.kinds.${x.kind}`) },
    { id: "code", header: t("documents.templates.code"), cell: (x) => <Text size="sm" ff="monospace">{x.code}</Text>, wide: true },
    {
      id: "versions",
      header: t("documents.templates.versions"),
      cell: (x) =>
        x.locales.length === 0
          ? t("documents.templates.noVersion")
          : x.locales.map((l) => t("documents.templates.versionOf", { locale: l.locale.toUpperCase(), version: l.version })).join(" · "),
    },
    {
      id: "flags",
      header: "",
      wide: true,
      cell: (x) => [x.is_default ? t("documents.templates.isDefault") : "", x.archived_at ? t("documents.templates.archived") : ""].filter(Boolean).join(" · "),
    },
  ];

  return (
    <Stack gap="md">
      <Group justify="space-between" align="flex-start" wrap="wrap">
        <Text size="sm" c="gray.7" maw={640}>
          {t("documents.templates.intro")}
        </Text>
        <Button onClick={() => setCreating(true)} disabled={!kinds.data}>
          {t("documents.templates.create")}
        </Button>
      </Group>
      <Select
        label={t("documents.templates.kind")}
        data={(kinds.data?.items ?? []).map((k) => ({ value: k.kind, label: t(`documents.kinds.${k.kind}`) }))}
        value={props.kind ?? null}
        onChange={(v) => props.onKind((v ?? undefined) as TemplateKind | undefined)}
        clearable
        searchable
        placeholder={t("documents.templates.kindAll")}
        w={280}
      />
      <DataTable
        label={t("documents.templates.table")}
        columns={columns}
        rows={list.data?.items}
        rowKey={(x) => x.id}
        loading={list.isPending}
        error={list.error ?? undefined}
        onRetry={() => void list.refetch()}
        onOpen={open}
        rowName={(x) => t("documents.templates.openOf", { name: x.name })}
        rowTone={(x) => (x.archived_at ? "muted" : undefined)}
        empty={{ title: t("documents.templates.empty"), hint: t("documents.templates.emptyHint") }}
      />
      {creating && kinds.data && (
        <CreateTemplateDialog
          api={props.api}
          marinaId={props.marinaId}
          kinds={kinds.data.items.filter((k) => k.publishable).map((k) => k.kind)}
          initialKind={props.kind}
          onClose={() => setCreating(false)}
          onDone={open}
        />
      )}
    </Stack>
  );
}

function CreateTemplateDialog(props: {
  api: Api;
  marinaId: string;
  kinds: TemplateKind[];
  initialKind: TemplateKind | undefined;
  onClose: () => void;
  onDone: (t: Template) => void;
}) {
  const { t } = useTranslation();
  const action = useActionKey();
  const create = useCreateTemplate(props.api, props.marinaId, action);
  const [kind, setKind] = useState<TemplateKind | undefined>(props.initialKind && props.kinds.includes(props.initialKind) ? props.initialKind : undefined);
  const [name, setName] = useState("");
  const [code, setCode] = useState("");
  const [fromBuiltin, setFromBuiltin] = useState(true);
  const [isDefault, setIsDefault] = useState(false);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const clear = (field: string) => setErrors(({ [field]: _gone, ...rest }) => rest);

  const submit = () => {
    const e: Record<string, string> = {};
    if (!kind) e.kind = t("documents.templates.required");
    if (name.trim() === "") e.name = t("documents.templates.required");
    if (code.trim() === "") e.code = t("documents.templates.required");
    setErrors(e);
    if (!kind || Object.keys(e).length > 0) return;
    create.mutate(
      { kind, name: name.trim(), code: code.trim(), from_builtin: fromBuiltin, is_default: isDefault },
      {
        onSuccess: (tpl) => {
          props.onClose();
          props.onDone(tpl);
        },
        onError: (err) => handleProblem(t, err, { fields: ["kind", "name", "code", "is_default", "from_builtin"], setFieldErrors: setErrors }),
      },
    );
  };

  return (
    <Modal opened onClose={props.onClose} closeButtonProps={{ "aria-label": t("common.close") }} title={t("documents.templates.createTitle")} centered>
      <Stack
        gap="sm"
        component="form"
        onSubmit={(ev) => {
          ev.preventDefault();
          submit();
        }}
      >
        <Select
          label={t("documents.templates.kind")}
          data={props.kinds.map((k) => ({ value: k, label: t(`documents.kinds.${k}`) }))}
          value={kind ?? null}
          onChange={(v) => { setKind((v ?? undefined) as TemplateKind | undefined); clear("kind"); }}
          searchable
          withAsterisk
          error={errors.kind}
        />
        <TextInput label={t("documents.templates.name")} value={name} onChange={(e) => { setName(e.currentTarget.value); clear("name"); }} withAsterisk error={errors.name} data-autofocus />
        <TextInput label={t("documents.templates.code")} value={code} onChange={(e) => { setCode(e.currentTarget.value); clear("code"); }} withAsterisk error={errors.code} ff="monospace" />
        <Checkbox label={t("documents.templates.fromBuiltin")} checked={fromBuiltin} onChange={(e) => setFromBuiltin(e.currentTarget.checked)} />
        <Checkbox label={t("documents.templates.makeDefault")} checked={isDefault} onChange={(e) => setIsDefault(e.currentTarget.checked)} />
        <Group justify="flex-end" gap="xs">
          <Button variant="default" onClick={props.onClose}>
            {t("documents.templates.cancel")}
          </Button>
          <Button type="submit" loading={create.isPending}>
            {t("documents.templates.createConfirm")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

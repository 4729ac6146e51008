// The harbour's settings and berth groups, read only: the tolerance and grid the map works with,
// the price classes berths get by width, and the groups berths belong to.
import { Group, Paper, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { call, type Api } from "@vorlo/shared/api/client";
import { ErrorState, LoadingRows } from "@vorlo/shared/ui/states";
import { useHarborSettings } from "./api";
import { metres } from "./looks";

export function HarbourSettings({ api, marinaId }: { api: Api; marinaId: string }) {
  const { t, i18n } = useTranslation();
  const lang = i18n.language;
  const settings = useHarborSettings(api, marinaId);
  const groups = useQuery({
    queryKey: ["map", marinaId, "groups"],
    queryFn: () => call(api.GET("/api/admin/v1/marinas/{marinaId}/berth-groups", { params: { path: { marinaId } } })),
    staleTime: 5 * 60_000,
  });
  const s = settings.data;
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md" data-testid="harbour-settings">
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="hs-title">
        <Stack gap="sm">
          <Title order={2} size="h4" id="hs-title">
            {t("harbour.settings.title")}
          </Title>
          {settings.isError && <ErrorState error={settings.error} onRetry={() => void settings.refetch()} />}
          {s === undefined && !settings.isError && <LoadingRows rows={4} />}
          {s !== undefined && (
            <>
              <Group gap="xl">
                <Stack gap={0}>
                  <Text size="sm" c="gray.7">
                    {t("harbour.settings.tolerance")}
                  </Text>
                  <Text fw={600}>{`${metres(s.loa_tolerance_cm, lang)} m`}</Text>
                </Stack>
                <Stack gap={0}>
                  <Text size="sm" c="gray.7">
                    {t("harbour.settings.grid")}
                  </Text>
                  <Text fw={600}>{`${metres(s.default_grid_cm, lang)} m`}</Text>
                </Stack>
              </Group>
              <Table aria-label={t("harbour.settings.bands")} withTableBorder verticalSpacing={4}>
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th scope="col">{t("harbour.settings.class")}</Table.Th>
                    <Table.Th scope="col" ta="right">
                      {t("harbour.settings.upTo")}
                    </Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {s.price_class_rule.bands.map((b) => (
                    <Table.Tr key={`${b.class}-${b.max_cm}`}>
                      <Table.Td>{b.class}</Table.Td>
                      <Table.Td ta="right">{`${metres(b.max_cm, lang)} m`}</Table.Td>
                    </Table.Tr>
                  ))}
                  <Table.Tr>
                    <Table.Td>{s.price_class_rule.fallback}</Table.Td>
                    <Table.Td ta="right">{t("harbour.settings.wider")}</Table.Td>
                  </Table.Tr>
                </Table.Tbody>
              </Table>
            </>
          )}
        </Stack>
      </Paper>
      <Paper withBorder p="md" radius="md" component="section" aria-labelledby="hg-title">
        <Stack gap="sm">
          <Title order={2} size="h4" id="hg-title">
            {t("harbour.groups.title")}
          </Title>
          {groups.isError && <ErrorState error={groups.error} onRetry={() => void groups.refetch()} />}
          {groups.data === undefined && !groups.isError && <LoadingRows rows={4} />}
          {groups.data !== undefined && (
            <Table aria-label={t("harbour.groups.title")} withTableBorder verticalSpacing={4}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th scope="col">{t("harbour.groups.code")}</Table.Th>
                  <Table.Th scope="col">{t("harbour.groups.name")}</Table.Th>
                  <Table.Th scope="col">{t("harbour.groups.kind")}</Table.Th>
                  <Table.Th scope="col" ta="right">
                    {t("harbour.groups.members")}
                  </Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {groups.data.items.map((g) => (
                  <Table.Tr key={g.id}>
                    <Table.Td>{g.code}</Table.Td>
                    <Table.Td>{lang === "en" && g.name.en ? g.name.en : g.name.it}</Table.Td>
                    <Table.Td>{t(`harbour.groups.kinds.${g.kind}`)}</Table.Td>
                    <Table.Td ta="right">{g.member_counts.berth + g.member_counts.dynamic_area + g.member_counts.land_resource}</Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Stack>
      </Paper>
    </SimpleGrid>
  );
}

// The list of the reports the server offers, by subject, each opening its own page.
import { Anchor, Card, SimpleGrid, Stack, Text, Title } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { usePageTexts } from "@vorlo/shared/i18n/lazyTexts";
import { reportPageTexts } from "./catalogue.pages";
import { PageFrame } from "@vorlo/shared/ui/PageFrame";
import { REPORT_GROUPS, REPORTS } from "./defs";

export function ReportsPage({ marina, slug }: { marina: string; slug: string }) {
  const { t } = usePageTexts(reportPageTexts);
  return (
    <PageFrame title={t("areas.reports.title")} marina={marina} intro={t("reports.intro")}>
      <Stack gap="lg">
        {REPORT_GROUPS.map((g) => (
          <Stack key={g} gap="xs">
            <Title order={2} size="h5" c="gray.8">
              {t(`reports.groups.${g}`)}
            </Title>
            <SimpleGrid cols={{ base: 1, xs: 2, md: 3, xl: 4 }} spacing="sm">
              {g === "money" && <ReportCard slug={slug} report="comparison" />}
              {g === "customers" && <ReportCard slug={slug} report="communications" />}
              {REPORTS.filter((r) => r.group === g).map((r) => (
                <ReportCard key={r.key} slug={slug} report={r.key} />
              ))}
            </SimpleGrid>
          </Stack>
        ))}
      </Stack>
    </PageFrame>
  );
}

function ReportCard({ slug, report }: { slug: string; report: string }) {
  const { t } = useTranslation();
  const to = report === "comparison" || report === "communications" ? `/$marina/reports/${report}` : "/$marina/reports/$report";
  return (
    <Card withBorder radius="md" padding="sm">
      <Stack gap={4}>
        <Anchor component={Link} to={to as never} params={{ marina: slug, report } as never} fw={600} size="sm">
          {t(`reports.names.${report}`)}
        </Anchor>
        <Text size="xs" c="gray.7" lineClamp={2}>
          {t(`reports.about.${report}`)}
        </Text>
      </Stack>
    </Card>
  );
}
